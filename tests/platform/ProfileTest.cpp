/*
 * Runs the INI functions on real files and compares both the values read back and the exact bytes
 * on disk. Before a test body runs, SetUp empties the cache and puts a fresh copy of the setup.ini
 * fixture into the temporary root. Edit tests build the expected file from mOriginal with one
 * piece replaced, which also proves that the rest was left alone. Tests of new files, encodings
 * and batches spell out their bytes instead.
 */
#include "platform/profile/Profile.h"

#include "PlatformTestSupport.h"

#include <QDir>

using namespace Profile;

namespace {

class ProfileTest : public TempRootTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, since it checks the temporary folder that mFile is
        // placed in. The cache outlives a single test, hence the clearing.
        TempRootTest::SetUp();
        ClearCache();
        mOriginal = Fixture("setup.ini");
        // Fixture returns empty bytes when the file can't be read, for instance with
        // KESTREL_SOURCE_DIR unset. Stopping here gives a clearer failure than every later
        // comparison would.
        ASSERT_FALSE(mOriginal.isEmpty());
        mFile = PathOf("setup.ini");
        WriteBytes(mFile, mOriginal);
    }
    QByteArray Bytes() const { return ReadBytes(mFile); }
    // The original file with one piece of it replaced.
    QByteArray OriginalWith(const QByteArray& before, const QByteArray& after) const
    {
        // replace() changes every occurrence, so a piece found twice would produce a wrong
        // expected file.
        EXPECT_EQ(mOriginal.count(before), 1) << before.constData();
        QByteArray b = mOriginal;
        return b.replace(before, after);
    }

    QByteArray mOriginal;
    QString mFile;
};

struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    QString expected;
};

TEST_F(ProfileTest, ReadsValuesAsTheProfileFunctionsDo)
{
    const ReadCase cases[] = {
        {"General", "Unit", "", QString::fromUtf8("°C")},          // Windows-1252 byte B0
        {"GENERAL", "unit", "", QString::fromUtf8("°C")},          // names without regard to case
        {"General", "Sense Time", "", QString::fromUtf8("12.5 µs")},  // blanks around name and value
        {"General", "Name", "", "Quoted Value"},                 // enclosing quotes dropped
        {"General", "Count", "", "1"},                           // first of two keys wins
        {"General", "Hidden", "none", "none"},                   // a comment is no key
        {"General", "Late", "x", "x"},                           // only the first [General] counts
        {"General", "Missing", "dflt  ", "dflt"},                // default without trailing blanks
        {"Nowhere", "Unit", "dflt", "dflt"},                     // missing section
        {"Limits", "TjMax", "", "150"},
        {"Tail", "Last", "", "1"},                               // last line without a line end
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, mFile), c.expected)
            << c.section << "/" << c.key;
    // A file that doesn't exist gives the default, just like a missing key.
    EXPECT_EQ(GetPrivateProfileString("General", "Unit", "none", PathOf("absent.ini")), "none");
}

TEST_F(ProfileTest, ReadBufferCutsLongValues)
{
    // The size argument counts a terminating null, as in the Windows function: a buffer of 100
    // leaves 99 of the 150 characters. Without the argument the whole value comes back.
    const QString longValue(150, 'x');
    ASSERT_TRUE(WritePrivateProfileString("General", "Long", longValue, mFile));
    EXPECT_EQ(GetPrivateProfileString("General", "Long", "", mFile), longValue);
    EXPECT_EQ(GetPrivateProfileString("General", "Long", "", mFile, 100), QString(99, 'x'));
    EXPECT_EQ(GetPrivateProfileString("General", "Unit", "", mFile, 100), QString::fromUtf8("°C"));
}

TEST_F(ProfileTest, ListsKeysAndSections)
{
    // Names come in file order with duplicates kept, but from the first matching section only. The
    // later [general] is listed as a section of its own, yet its keys are absent here.
    EXPECT_EQ(KeyNames("general", mFile), (QStringList{"Unit", "Sense Time", "Name", "Count", "count"}));
    EXPECT_EQ(SectionNames(mFile), (QStringList{"General", "Limits", "general", "Tail"}));
    // An empty key name asks for the list of keys instead of a value, with a null character after
    // the name.
    EXPECT_EQ(GetPrivateProfileString("Limits", "", "", mFile), QString("TjMax") + QChar(0));
    // The section also holds a comment line, which is left out of the result.
    EXPECT_EQ(GetPrivateProfileSection("Limits", mFile), QStringList{"TjMax=150"});
}

// One edit: before is the only piece of the original file that may change, and after is what must
// stand in its place.
struct WriteCase {
    const char* what;
    const char* section;
    const char* key;
    const char* value;   // nullptr: delete
    QByteArray before;
    QByteArray after;
};

TEST_F(ProfileTest, WritesChangeOnlyTheirOwnLines)
{
    // Names are matched without regard to case, but a rewritten key keeps the spelling in the
    // file: tjmax with 175 gives TjMax=175. Rewriting touches the first of two equal keys,
    // deleting removes both. A new key goes right behind the last key, ahead of a trailing
    // comment, and an unfinished last line first gets its line end. CR and LF each become a blank,
    // so a value can't start a section of its own.
    const WriteCase table[] = {
        {"rewrite one key", "LIMITS", "tjmax", "175", "TjMax=150\r\n", "TjMax=175\r\n"},
        {"rewrite the first of two keys", "General", "COUNT", "5", "Count=1\r\n", "Count=5\r\n"},
        {"rewrite a key with blanks", "General", "sense time", "3", "  Sense Time  =  12.5 \xb5s  \r\n",
         "Sense Time=3\r\n"},
        {"new key after the last key", "Limits", "TjMin", "-40", "TjMax=150\r\n",
         "TjMax=150\r\nTjMin=-40\r\n"},
        {"new key in the last section", "Tail", "More", "2", "Last=1", "Last=1\r\nMore=2\r\n"},
        {"new section at the end", "Fresh", "Key", "v", "Last=1", "Last=1\r\n[Fresh]\r\nKey=v\r\n"},
        {"empty value", "Limits", "TjMax", "", "TjMax=150\r\n", "TjMax=\r\n"},
        {"delete a key", "limits", "TJMAX", nullptr, "TjMax=150\r\n", ""},
        {"delete both duplicate keys", "General", "count", nullptr, "Count=1\r\ncount=2\r\n", ""},
        {"Windows-1252 on disk", "Limits", "TjMax", "150 \xc2\xb0" "C", "TjMax=150\r\n",
         "TjMax=150 \xb0" "C\r\n"},
        {"character outside the code page", "Limits", "TjMax", "\xce\xa9", "TjMax=150\r\n",
         "TjMax=?\r\n"},
        {"line breaks in a value stay on one line", "Limits", "TjMax", "1\r\n[Evil]\r\nx=2",
         "TjMax=150\r\n", "TjMax=1  [Evil]  x=2\r\n"},
    };
    for (const WriteCase& c : table) {
        SCOPED_TRACE(c.what);
        // Each case starts from the original file, so edits don't add up.
        WriteBytes(mFile, mOriginal);
        // A null QString asks for deletion, whereas an empty one writes "TjMax=". The two must not
        // be merged.
        const QString value = c.value ? QString::fromUtf8(c.value) : QString();
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, value, mFile));
        EXPECT_EQ(Bytes(), OriginalWith(c.before, c.after));
        // No case writes the word "gone", so getting it back means that the key is absent, while
        // an empty value still reads as empty.
        if (c.value)
            EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "gone", mFile),
                      QString(value).replace('\r', ' ').replace('\n', ' ').trimmed());
        else
            EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "gone", mFile), "gone");
    }
}

TEST_F(ProfileTest, DeletingASectionRemovesItAndItsLines)
{
    // A null key deletes the whole section: header, keys, comments and the blank line before the
    // next header.
    ASSERT_TRUE(WritePrivateProfileString("LIMITS", QString(), QString(), mFile));
    EXPECT_EQ(Bytes(), OriginalWith("[Limits]\r\nTjMax=150\r\n; end of limits\r\n\r\n", ""));
    // Reading stops at the first section of a name, but deleting takes them all.
    ASSERT_TRUE(DeleteSection("general", mFile));   // both sections of that name
    EXPECT_EQ(SectionNames(mFile), QStringList{"Tail"});
    // The comment ahead of the first header belongs to no section and survives.
    EXPECT_EQ(Bytes(), QByteArray("; Kestrel setup file\r\n[Tail]\r\nLast=1"));
}

TEST_F(ProfileTest, DeletingWhatIsNotThereChangesNothing)
{
    // Deleting something absent counts as success, and it must not create the file either.
    EXPECT_TRUE(DeleteKey("Limits", "Nope", mFile));
    EXPECT_TRUE(DeleteSection("Nope", mFile));
    EXPECT_EQ(Bytes(), mOriginal);
    EXPECT_TRUE(DeleteKey("Limits", "Nope", PathOf("absent.ini")));
    EXPECT_FALSE(QFile::exists(PathOf("absent.ini")));
}

TEST_F(ProfileTest, ClearingASectionKeepsItsHeader)
{
    // Clearing drops the comment along with the key but keeps the blank line that separates the
    // next section.
    ASSERT_TRUE(WritePrivateProfileSection("Limits", QString(""), mFile));
    EXPECT_EQ(Bytes(), OriginalWith("[Limits]\r\nTjMax=150\r\n; end of limits\r\n\r\n", "[Limits]\r\n\r\n"));
    EXPECT_EQ(GetPrivateProfileString("Limits", "TjMax", "gone", mFile), "gone");

    ASSERT_TRUE(WritePrivateProfileSection("Limits", QStringList{"A=1", "B=2"}, mFile));
    EXPECT_EQ(GetPrivateProfileSection("limits", mFile), (QStringList{"A=1", "B=2"}));
    // The string form separates its entries with null characters. The section does not exist yet,
    // so this call also adds it.
    ASSERT_TRUE(WritePrivateProfileSection("New", QString("X=1") + QChar(0) + "Y=2" + QChar(0), mFile));
    EXPECT_EQ(GetPrivateProfileString("New", "Y", "", mFile), "2");
}

TEST_F(ProfileTest, CreatesAMissingFileWithCrLfAndCodePage)
{
    const QString file = PathOf("new.ini");
    // The first write creates both file and header, and the second finds the section and appends
    // to it. The degree sign takes one byte, B0, not the two of UTF-8.
    ASSERT_TRUE(WritePrivateProfileString("Units", "Temp", QString::fromUtf8("°C"), file));
    ASSERT_TRUE(WritePrivateProfileString("Units", "Time", QString::fromUtf8("µs"), file));
    ASSERT_TRUE(WritePrivateProfileString("Other", "K", "1", file));
    EXPECT_EQ(ReadBytes(file), QByteArray("[Units]\r\nTemp=\xb0" "C\r\nTime=\xb5s\r\n[Other]\r\nK=1\r\n"));
}

TEST_F(ProfileTest, WriteIntoAMissingFolderFailsAndCreatesNothing)
{
    const QString file = PathOf("NoSuchFolder/x.ini");
    // Only the file itself may be created, never the folder above it.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", file));
    EXPECT_FALSE(QDir(PathOf("NoSuchFolder")).exists());
    EXPECT_EQ(GetPrivateProfileString("S", "K", "none", file), "none");
}

TEST_F(ProfileTest, Utf8FileKeepsItsEncoding)
{
    const QByteArray utf8 = "[S]\nUnit=\xc2\xb0" "C\nOmega=\xce\xa9\n";
    WriteBytes(mFile, utf8);
    EXPECT_EQ(GetPrivateProfileString("S", "Unit", "", mFile), QString::fromUtf8("°C"));
    ASSERT_TRUE(WritePrivateProfileString("S", "Time", QString::fromUtf8("µs"), mFile));
    // The added line is encoded in UTF-8 like the rest, yet it ends in CR LF although the existing
    // lines end in LF alone and stay so.
    EXPECT_EQ(Bytes(), QByteArray("[S]\nUnit=\xc2\xb0" "C\nOmega=\xce\xa9\nTime=\xc2\xb5s\r\n"));
}


// A file whose last bytes begin a UTF-8 sequence they do not finish is not
// UTF-8: it reads as Windows-1252, before and after a write appends a line
// behind those bytes, so no other key reads differently.
TEST_F(ProfileTest, FileEndingInACutUtf8SequenceReadsTheSameAfterAWrite)
{
    // D4 opens a two-byte UTF-8 sequence and the file ends there. Everything before it is valid
    // UTF-8, so that last byte alone decides that C2 B0 is read as two characters.
    const QByteArray bytes = "[\xc2\xb0S]\r\nUnit=\xc2\xb0" "C\r\nLast=x\xd4";
    WriteBytes(mFile, bytes);
    const QString section = QString::fromUtf8("\xc3\x82\xc2\xb0S");   // the two bytes as Windows-1252
    const QString unit = GetPrivateProfileString(section, "Unit", "", mFile);
    EXPECT_EQ(unit, QString::fromUtf8("\xc3\x82\xc2\xb0" "C"));
    ASSERT_TRUE(WritePrivateProfileString("T", "K", "v", mFile));
    // Forces a new parse from disk, where D4 is now followed by CR LF and the encoding has to be
    // decided again.
    ClearCache();
    EXPECT_EQ(GetPrivateProfileString(section, "Unit", "", mFile), unit);
    EXPECT_EQ(GetPrivateProfileString(section, "Last", "", mFile), QString::fromUtf8("x\xc3\x94"));
    EXPECT_EQ(Bytes(), bytes + "\r\n[T]\r\nK=v\r\n");
}
TEST_F(ProfileTest, SeesChangesMadeByOtherWriters)
{
    // This read fills the cache that the following steps try to make stale.
    EXPECT_EQ(GetPrivateProfileString("Limits", "TjMax", "", mFile), "150");
    // Same size, written by someone else (a new file renamed into place).
    const QString other = PathOf("other.tmp");
    // 150 and 151 have the same length, so a comparison of file sizes alone would miss the change.
    WriteBytes(other, OriginalWith("TjMax=150", "TjMax=151"));
    // QFile::rename doesn't overwrite an existing file, so the old one must go first.
    ASSERT_TRUE(QFile::remove(mFile));
    ASSERT_TRUE(QFile::rename(other, mFile));
    EXPECT_EQ(GetPrivateProfileString("Limits", "TjMax", "", mFile), "151");
    ASSERT_TRUE(QFile::remove(mFile));
    EXPECT_EQ(GetPrivateProfileString("Limits", "TjMax", "gone", mFile), "gone");
}

TEST_F(ProfileTest, SystemSpelledPathsFindFilesWithoutRegardToCase)
{
    ASSERT_TRUE(QDir(Root()).mkdir("Setups"));
    WriteBytes(PathOf("Setups/Resist.INI"), "[A]\r\nB=1\r\n");
    const QString systemName = Root() + "\\setups\\resist.ini";
    EXPECT_EQ(GetPrivateProfileString("A", "B", "", systemName), "1");
    // The write has to land in the existing file; using the name as spelled would leave a second,
    // lower-case file beside it.
    ASSERT_TRUE(WritePrivateProfileString("A", "B", "2", systemName));
    EXPECT_EQ(ReadBytes(PathOf("Setups/Resist.INI")), QByteArray("[A]\r\nB=2\r\n"));
    EXPECT_FALSE(QFile::exists(PathOf("Setups/resist.ini")));
}

TEST_F(ProfileTest, BatchWritesTheFileOnceAtTheEnd)
{
    const QString file = PathOf("graph.dat");
    {
        // The inner block sets the lifetime of the batch: the file is written when the object is
        // destroyed, so the disk checks come after the closing brace.
        Batch batch(file);
        ASSERT_TRUE(WritePrivateProfileString("Data", "DataPoints", "3000", file));
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(WritePrivateProfileString("Data", QString::number(i),
                                                  QString("%1,%2").arg(i).arg(i * 2), file));
        EXPECT_FALSE(QFile::exists(file));
        // Reads inside the batch already see values that are not on disk yet.
        EXPECT_EQ(GetPrivateProfileString("Data", "2999", "", file), "2999,5998");
    }
    // Without this, the following reads could be answered from memory and prove nothing about the
    // file.
    ClearCache();
    EXPECT_EQ(GetPrivateProfileString("Data", "1500", "", file), "1500,3000");
    // 3000 numbered keys, 0 to 2999, plus DataPoints.
    EXPECT_EQ(KeyNames("Data", file).size(), 3001);
    EXPECT_TRUE(ReadBytes(file).startsWith("[Data]\r\nDataPoints=3000\r\n0=0,0\r\n1=1,2\r\n"));
}

TEST_F(ProfileTest, ReadsKeyByKeyFromALargeFileStayCheap)
{
    QByteArray big = "[Setup]\r\n";
    // Each value is three times its key number, so an answer taken from the wrong key shows up.
    // The lookups below spell the key in lower case and so take the case-blind match as well.
    for (int i = 0; i < 300; ++i)
        big += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 3) + "\r\n";
    WriteBytes(mFile, big);
    // 300 keys read one by one, many times over: one parse thanks to the cache.
    for (int round = 0; round < 50; ++round)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(GetPrivateProfileString("Setup", "key" + QString::number(i), "", mFile),
                      QString::number(i * 3));
}

} // namespace
