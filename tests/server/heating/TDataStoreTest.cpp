// The transient data store: a data set stored and reloaded (parameter file
// and samples files byte for byte), what a load makes of missing, short,
// damaged and lying files, and the save that keeps one element per set.
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/NumberChars.h"
#include "server/core/ServerState.h"
#include "server/engines/heating/clsTData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test that cares
// about the difference asks QFile::exists.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// The bytes go out without text translation, so the line ends in a case stay exactly as written. A
// failed ASSERT leaves only this helper, and the calling test runs on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The golden files are found through KESTREL_SOURCE_DIR, which has to name the source tree when
// the tests run.
QByteArray Fixture(const char* name) {
    return ReadBytes(qEnvironmentVariable("KESTREL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/heating/") + name);
}

// Builds the parameter array of one set with slots 0 to 5 and fills four of them; the others stay
// Empty. The Variants keep the type the caller passes, int16, int32 or float, which matters
// because the reload test compares types as well as values.
VBArray Params(const Variant& n, const Variant& start, const Variant& end, const Variant& dt) {
    VBArray p = VBArray::Variants(0, 5);
    p.at<Variant>(clsTData::kNumCollections) = n;
    p.at<Variant>(clsTData::kStartPt) = start;
    p.at<Variant>(clsTData::kEndPt) = end;
    p.at<Variant>(clsTData::kTimeInterval) = dt;
    return p;
}

// Gives each test its own temporary data root, deleted with the fixture, so no test sees the files
// of another. FillCoolingSets loads a store with known curves, and the golden files are the saved
// form of exactly those curves: a change to a value there needs new fixtures.
class TDataStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ResetServerState();
        State().Core.DataRoot = root.path() + QStringLiteral("/Data/");
        // Only Data/Heating is made here. The Setup1 folder below it is left to InitTData, which
        // can add one missing level.
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Data/Heating")));
        // dataDir and dir name the same folder. The store is given the backslash form, and its
        // messages repeat it; the test opens files through the slash form, which Qt accepts on
        // every platform.
        dataDir = State().Core.DataRoot + QStringLiteral("Heating\\Setup1\\");
        dir = root.path() + QStringLiteral("/Data/Heating/Setup1/");
    }
    // The three cooling sets as the heating engine hands them over.
    void FillCoolingSets(clsTData& s) {
        // The number of samples is end - start + 1, so start 1 and end 4 go with four times and
        // four Z values. The sets mix negative, zero, very small and large values so that the text
        // form of each is covered.
        ASSERT_TRUE(s.SetTParams(1, Params(int16_t(3), int16_t(1), int32_t(4), 1e-06f)));
        ASSERT_TRUE(s.SetTData(1, {1e-6, 2e-6, 3e-6, 4e-6}, {0.5, 0.4625, -0.03125, 0.0}));
        ASSERT_TRUE(s.SetTParams(2, Params(int16_t(1), int16_t(1), int32_t(3), 0.0002f)));
        ASSERT_TRUE(s.SetTData(2, {0.0002, 0.0004, 0.0006}, {0.25, 0.125, 1.5e-05}));
        ASSERT_TRUE(s.SetTParams(3, Params(int16_t(1), int16_t(1), int32_t(2), int16_t(1))));
        ASSERT_TRUE(s.SetTData(3, {1.0, 2.0}, {0.01, 150000.0}));
    }
    // Samples file numbers run one ahead of the set numbers: set 1 is in _TDat2.txt, set 2 in
    // _TDat3.txt and set 3 in _TDat4.txt.
    QString Path(const char* suffix) const { return dir + QStringLiteral("dev1") + QString::fromLatin1(suffix); }

    QTemporaryDir root;
    QString dataDir, dir;
};

// One store saves and a second one loads, so whatever the second returns has come through the
// files and not from memory.
TEST_F(TDataStore, StoredSetsMatchTheGoldenFilesAndReloadAsTheyWere) {
    clsTData s;
    QString err;
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("dev1"), false, true, err)) << err.toStdString();
    FillCoolingSets(s);
    std::array<bool, 4> saved{};
    ASSERT_TRUE(s.SaveTData(saved, err));
    EXPECT_EQ(err, QString());
    // The flags are indexed by set number. Element 0 belongs to none of the three cooling sets and
    // stays false.
    EXPECT_EQ(saved, (std::array<bool, 4>{false, true, true, true}));
    EXPECT_EQ(ReadBytes(Path("_TDat.xml")), Fixture("dev1_TDat.xml"));
    EXPECT_EQ(ReadBytes(Path("_TDat2.txt")), Fixture("dev1_TDat2.txt"));
    EXPECT_EQ(ReadBytes(Path("_TDat3.txt")), Fixture("dev1_TDat3.txt"));
    EXPECT_EQ(ReadBytes(Path("_TDat4.txt")), Fixture("dev1_TDat4.txt"));

    // The two flags choose what InitTData does with files already there: true, false loads them;
    // false, true starts a new test and deletes them; false, false leaves them in place.
    clsTData r;
    ASSERT_TRUE(r.InitTData(dataDir, QStringLiteral("dev1"), true, false, err)) << err.toStdString();
    EXPECT_EQ(err, QString());
    EXPECT_EQ(r.LoadResults(), (std::array<bool, 4>{false, true, true, true}));
    for (int set = 1; set <= 3; ++set) {
        // The vectors are compared exactly, so the samples text must carry enough digits to give
        // back the same doubles.
        EXPECT_EQ(r.GetTDataT(set), s.GetTDataT(set)) << set;
        EXPECT_EQ(r.GetTDataZ(set), s.GetTDataZ(set)) << set;
    }
    // Each parameter comes back in a type fixed by its element, not by what was stored: the
    // interval of set 3 went in as int16 1 and returns as float 1. A slot that was never set
    // returns Empty, not zero.
    const VBArray p1 = r.GetTParams(1);
    EXPECT_EQ(p1.at<Variant>(clsTData::kNumCollections), Variant(int16_t(3)));
    EXPECT_EQ(p1.at<Variant>(clsTData::kEndPt), Variant(int32_t(4)));
    EXPECT_EQ(p1.at<Variant>(clsTData::kTimeInterval), Variant(1e-06f));
    EXPECT_TRUE(p1.at<Variant>(clsTData::kAveragePower).isEmpty());
    EXPECT_EQ(r.GetTParams(3).at<Variant>(clsTData::kTimeInterval), Variant(1.0f));
}

// The samples text is Print # t, z line by line: widths that end inside,
// at and past a print zone, negative and exponent forms, tiny and huge values.
TEST(TDataSamplesText, EachLineIsWhatPrintWritesForTheTwoValues) {
    // The second list is the first one reversed, so the awkward values appear in both columns and
    // beside different partners, which varies the padding between them.
    std::vector<double> t = {1e-6, 0.0002, 30.0002, 1.0 / 3.0, -2.0 / 3.0, 0.0, -0.0, 1e-300, -1.5e300,
                             123456789012345.0, 12.5, 1.2345678901, -1.2345678901, 0.1, 29.999999999999996, 1234567.5, 99999.95};
    std::vector<double> z = t;
    std::reverse(z.begin(), z.end());
    // The 2000 further rows take the exponent k % 13 - 6 from -6 to 6 in turn, and the sine
    // changes the sign, so fixed and exponent forms both occur in the Z column.
    for (int k = 0; k < 2000; ++k) {
        t.push_back(double(k + 1) * 0.0002);
        z.push_back(std::sin(double(k)) * std::pow(10.0, k % 13 - 6));
    }
    QString expected;
    for (size_t i = 0; i < t.size(); ++i) {
        // The column starts again at 1 for each line, because the padding before Z depends on
        // where the time value ended on that same line.
        int column = 1;
        expected += VB::PrintLayout({Variant(t[i]), VB::PrintComma, Variant(z[i])}, column);
    }
    EXPECT_EQ(clsTData::SamplesText(t, z), expected.toLatin1());
    // The first value with its sign blank and trailing blank takes 7 characters, and 7 more blanks
    // fill the 14-column print zone, so Z starts in column 15. The minus sign takes the place of
    // the leading blank.
    EXPECT_EQ(clsTData::SamplesText({0.0002}, {-0.5}), QByteArray(" .0002 ") + QByteArray(7, ' ') + "-.5 \r\n");
    EXPECT_TRUE(clsTData::SamplesText({}, {}).isEmpty());
}

TEST_F(TDataStore, TheEndOfTestSavesEachCoolingElementOnce) {
    clsTData s;
    QString err;
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("dev1"), false, true, err));
    FillCoolingSets(s);
    // As the engine ends a test: the adjustment leaves the writing to the save.
    s.AdjustTdatFiles(0.0f, err, false);
    EXPECT_EQ(err, QString());
    EXPECT_FALSE(QFile::exists(Path("_TDat.xml")));
    std::array<bool, 4> saved{};
    ASSERT_TRUE(s.SaveTData(saved, err));
    // The golden file has one element per set, so an element written twice, by the adjustment and
    // again by the save, would show up as a difference in bytes.
    EXPECT_EQ(ReadBytes(Path("_TDat.xml")), Fixture("dev1_TDat.xml"));
}

TEST_F(TDataStore, AZeroAdjustmentMovesEveryCoolingSample) {
    clsTData s;
    QString err;
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("dev1"), false, true, err));
    FillCoolingSets(s);
    s.AdjustTdatFiles(0.25f, err);
    EXPECT_EQ(err, QString());
    clsTData r;
    ASSERT_TRUE(r.InitTData(dataDir, QStringLiteral("dev1"), true, false, err));
    const std::vector<double> z2 = r.GetTDataZ(2);
    ASSERT_EQ(z2.size(), 3u);
    EXPECT_DOUBLE_EQ(z2[0], 0.5);
    EXPECT_DOUBLE_EQ(z2[1], 0.375);
    EXPECT_NEAR(z2[2], 0.250015, 1e-12);
    // An absent set stops the adjustment before anything is written.
    clsTData partial;
    // dev2 gets set 1 alone. The adjustment has to find the missing sets before it writes, or the
    // files would hold some sets moved and others not.
    ASSERT_TRUE(partial.InitTData(dataDir, QStringLiteral("dev2"), false, true, err));
    ASSERT_TRUE(partial.SetTParams(1, Params(int16_t(1), int16_t(1), int32_t(1), 1e-6f)));
    ASSERT_TRUE(partial.SetTData(1, {1e-6}, {1.0}));
    partial.AdjustTdatFiles(1.0f, err);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Error in AdjustTdatFiles: "))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("dev2_TDat.xml")));
}

// The file is cut off inside a tag, so it cannot be parsed. Saving must still succeed, with the
// old bytes kept under the .damaged name and a fresh parameter file in their place. The report
// comes through KeptDamagedFile and not through err, which stays empty because the sets themselves
// were saved.
TEST_F(TDataStore, ADamagedParameterFileIsKeptAndReported) {
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray damaged = "<?xml version=\"1.0\"?>\r\n<HeatingCharTest><ShortCoolingData><NumColl";
    WriteBytes(Path("_TDat.xml"), damaged);
    clsTData s;
    QString err;
    // Both flags are false here: a new test would delete the damaged file before the save could
    // meet it.
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("dev1"), false, false, err));
    FillCoolingSets(s);
    std::array<bool, 4> saved{};
    ASSERT_TRUE(s.SaveTData(saved, err));
    EXPECT_EQ(saved, (std::array<bool, 4>{false, true, true, true}));
    EXPECT_EQ(err, QString()) << "the sets were saved";
    EXPECT_EQ(s.KeptDamagedFile(), dataDir + QStringLiteral("dev1_TDat.xml.damaged"));
    EXPECT_EQ(ReadBytes(Path("_TDat.xml.damaged")), damaged);
    EXPECT_EQ(ReadBytes(Path("_TDat.xml")), Fixture("dev1_TDat.xml"));
}

// What a load makes of files that are missing, short, long or damaged: the
// outcome of each set and the message the load leaves (that of set 3).
struct LoadCase {
    const char* name;
    const char* xml;        // nullptr: no parameter file
    const char* samples2;   // nullptr: no samples file
    std::array<bool, 4> loaded;
    const char* message;
    std::vector<double> z2;   // expected Z of set 2 when it loads
};

// Sets 1 and 3 are the same in each case and ask for two samples, matching the two lines the test
// writes to their files. Only set 2 varies, so a change in the outcome of the others means that
// its failure has spread.
const char* const kSets13 =
    "<ShortCoolingData><NumCollections>1</NumCollections><TimeInterval>1E-06</TimeInterval><StartPt>1</StartPt>"
    "<EndPt>2</EndPt></ShortCoolingData>"
    "<FinalCoolingData><NumCollections>1</NumCollections><TimeInterval>1</TimeInterval><StartPt>1</StartPt>"
    "<EndPt>2</EndPt></FinalCoolingData>";

// The middle element goes in after the final one, so the file order differs from the set order and
// the loader has to find elements by name.
QByteArray Xml(const QByteArray& mid) {
    return "<?xml version=\"1.0\"?>\r\n<HeatingCharTest>" + QByteArray(kSets13) + mid + "</HeatingCharTest>\r\n";
}

QByteArray Mid(const char* start, const char* end) {
    return QByteArray("<MidCoolingData><NumCollections>1</NumCollections><TimeInterval>0.0002</TimeInterval><StartPt>") +
           start + "</StartPt><EndPt>" + end + "</EndPt></MidCoolingData>";
}

class TDataLoad : public TDataStore, public ::testing::WithParamInterface<LoadCase> {};

// Sets load in order and each leaves its own message, so when set 2 fails and set 3 then loads,
// err ends up empty. The failure of set 2 shows only in LoadResults.
TEST_P(TDataLoad, GivesEachSetsOutcomeAndTheMessageOfTheLastSet) {
    const LoadCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(dir));
    if (c.xml) WriteBytes(Path("_TDat.xml"), c.xml);
    WriteBytes(Path("_TDat2.txt"), " 1E-06         1 \r\n 2E-06         2 \r\n");
    WriteBytes(Path("_TDat4.txt"), " 1             .5 \r\n 2             .25 \r\n");
    if (c.samples2) WriteBytes(Path("_TDat3.txt"), c.samples2);
    clsTData s;
    QString err;
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("dev1"), true, false, err));
    EXPECT_EQ(s.LoadResults(), c.loaded);
    EXPECT_EQ(err, QString::fromUtf8(c.message).replace(QStringLiteral("$DIR"), dataDir));
    if (c.loaded[2]) {
        EXPECT_EQ(s.GetTDataZ(2), c.z2);
    } else {
        // A set that failed to load keeps neither curves nor parameters: the pointer form answers
        // null, while the getter throws.
        EXPECT_EQ(s.TDataZ(2), nullptr);
        EXPECT_THROW(s.GetTParams(2), VBError);
    }
}

// LoadCase holds bare char pointers, so these strings live at namespace scope to outlast the
// tests; c_str() of a temporary would dangle.
const std::string kMid3 = Xml(Mid("1", "3")).toStdString();
const std::string kMidNone = Xml("").toStdString();
// From 5 to 4 the count is 4 - 5 + 1 = 0, and a set without samples is refused.
const std::string kMidBackwards = Xml(Mid("5", "4")).toStdString();
const std::string kMidHuge = Xml(Mid("1", "2000000000")).toStdString();
// 40000 samples is a far smaller request than the one above, but the file offers a single pair.
// The set must fail here instead of being filled up with zeros.
const std::string kMidHugeButSmall = Xml(Mid("1", "40000")).toStdString();

// A short file is not always an error: one pair where three are wanted loads as 0.5, 0, 0, and a
// fourth pair beyond the count is ignored. An unreadable number, half a pair or no pair at all
// fails the set. Blanks, commas and tabs all separate values.
INSTANTIATE_TEST_SUITE_P(
    Cases, TDataLoad,
    ::testing::Values(
        LoadCase{"NoParameterFile", nullptr, "1 2\r\n", {false, false, false, false}, "Error in ReadTData: ", {}},
        LoadCase{"NoMidElement", kMidNone.c_str(), "1 2\r\n", {false, true, false, true}, "", {}},
        LoadCase{"ShortFileZeroFills", kMid3.c_str(), " .0002         .5 \r\n", {false, true, true, true}, "", {0.5, 0, 0}},
        LoadCase{"LongFileReadsItsHead", kMid3.c_str(), "1 .1\r\n2 .2\r\n3 .3\r\n4 .4\r\n", {false, true, true, true}, "",
                 {0.1, 0.2, 0.3}},
        LoadCase{"CommaAndTabSeparate", kMid3.c_str(), "1,.1\r\n2\t.2\n3 , .3\r\n", {false, true, true, true}, "",
                 {0.1, 0.2, 0.3}},
        LoadCase{"EndBeforeStart", kMidBackwards.c_str(), "1 2\r\n", {false, true, false, true}, "", {}},
        LoadCase{"HugeCountRefused", kMidHuge.c_str(), "1 2\r\n", {false, true, false, true}, "", {}},
        LoadCase{"CountFarBeyondTheFile", kMidHugeButSmall.c_str(), "1 2\r\n", {false, true, false, true}, "", {}},
        LoadCase{"GarbledSamples", kMid3.c_str(), "1 .1\r\nx .2\r\n", {false, true, false, true}, "", {}},
        LoadCase{"EmptySamples", kMid3.c_str(), "", {false, true, false, true}, "", {}},
        LoadCase{"HalfAPair", kMid3.c_str(), "1 .1\r\n2", {false, true, false, true}, "", {}},
        LoadCase{"MissingSamplesFile", kMid3.c_str(), nullptr, {false, true, false, true}, "", {}},
        LoadCase{"TruncatedXml", "<?xml version=\"1.0\"?>\r\n<HeatingCharTest><ShortCoolingData><NumCollections>1<",
                 "1 2\r\n", {false, false, false, false}, "Error in ReadTData: ", {}}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

// Set 3 loads last, so its message is the one left in err. The cases therefore put each fault into
// the FinalCoolingData element or into _TDat4.txt.
TEST_F(TDataStore, EachFailingSetSaysWhy) {
    // The message of one failing set, read by loading that set last.
    struct Case {
        QByteArray finalElement;
        const char* samples4;
        const char* message;
    } cases[] = {
        {"", "1 2\r\n", "Error in ReadTData: Error in ReadTDataXml: DataSet FinalCoolingData not found."},
        {"<FinalCoolingData><StartPt>3</StartPt><EndPt>2</EndPt></FinalCoolingData>", "1 2\r\n",
         "Error in ReadTData: Size of data array is incorrect."},
        {"<FinalCoolingData><StartPt>1</StartPt><EndPt>2</EndPt></FinalCoolingData>", "1 2\r\nzz\r\n",
         "Error in ReadTData: Tdat file is empty or corrupt: $DIRdev1_TDat4.txt"},
        {"<FinalCoolingData><StartPt>1</StartPt><EndPt>2</EndPt></FinalCoolingData>", nullptr,
         "Error in ReadTData: Missing Data file: $DIRdev1_TDat4.txt"},
        {"<FinalCoolingData><NumCollections>99999</NumCollections><StartPt>1</StartPt><EndPt>2</EndPt></FinalCoolingData>",
         "1 2\r\n", "Error in ReadTData: Error in ReadTDataXml: Overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(QDir().mkpath(dir));
        // The cases share one folder. Without this removal the case with no samples file would
        // find the one written by the case before it.
        QFile::remove(Path("_TDat4.txt"));
        WriteBytes(Path("_TDat.xml"), "<?xml version=\"1.0\"?>\r\n<HeatingCharTest>" + c.finalElement + "</HeatingCharTest>");
        if (c.samples4) WriteBytes(Path("_TDat4.txt"), c.samples4);
        clsTData s;
        QString err;
        // InitTData returns true even though the set fails; its result does not say whether the
        // curves were loaded, so LoadResults has to be asked.
        ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("dev1"), true, false, err));
        EXPECT_FALSE(s.LoadResults()[3]);
        // The temporary folder is known only at run time, so $DIR in the expected text is replaced
        // by the backslash path the store was given.
        EXPECT_EQ(err, QString::fromUtf8(c.message).replace(QStringLiteral("$DIR"), dataDir));
    }
}

// A set number outside the range is answered in two ways: the setters return false, the getter
// throws.
TEST_F(TDataStore, SettersCheckTheSetAndPackingAnEmptyStoreGivesEmptySlots) {
    clsTData s;
    EXPECT_FALSE(s.SetTData(4, {1.0}, {1.0}));
    EXPECT_FALSE(s.SetTParams(-1, VBArray::Variants(0, 5)));
    EXPECT_THROW(s.GetTDataT(4), VBError);
    Variant packed;
    QString err = QStringLiteral("old");
    // Packing works on a store that was never initialized. It also clears the old text in err, so
    // a message found there afterwards comes from this call.
    s.PackTData(packed, err);
    EXPECT_EQ(err, QString());
    ASSERT_TRUE(packed.isArray());
    const VBArray& a = packed.array();
    EXPECT_EQ(a.LBound(1), 0);
    EXPECT_EQ(a.UBound(1), 3);
    EXPECT_EQ(a.UBound(2), 1);
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 1; ++j) EXPECT_TRUE(a.at<Variant>(i, j).isEmpty());
    // Only set 1 holds curves: only its element and samples file are written.
    QString e2;
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("only1"), false, true, e2));
    ASSERT_TRUE(s.SetTParams(1, Params(int16_t(1), int16_t(1), int32_t(1), 1e-6f)));
    ASSERT_TRUE(s.SetTData(1, {1e-6}, {2.0}));
    std::array<bool, 4> saved{};
    ASSERT_TRUE(s.SaveTData(saved, e2));
    // SaveTData returns true although two sets were not written; the flags tell which ones were.
    EXPECT_EQ(saved, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_TRUE(QFile::exists(dir + "only1_TDat2.txt"));
    EXPECT_FALSE(QFile::exists(dir + "only1_TDat3.txt"));
    // A new test deletes the old files.
    ASSERT_TRUE(s.InitTData(dataDir, QStringLiteral("only1"), false, true, e2));
    EXPECT_FALSE(QFile::exists(dir + "only1_TDat2.txt"));
    EXPECT_FALSE(QFile::exists(dir + "only1_TDat.xml"));
}

// Two folder levels are missing here, No and Such, where the other tests lack only Setup1.
// InitTData does not build the whole path; it returns false and names the folder as it was passed
// in.
TEST_F(TDataStore, AFolderThatCannotBeMadeIsReported) {
    clsTData s;
    QString err;
    const QString deep = State().Core.DataRoot + QStringLiteral("Heating\\No\\Such\\");
    EXPECT_FALSE(s.InitTData(deep, QStringLiteral("x"), false, true, err));
    EXPECT_EQ(err, QStringLiteral("Could not create data directory: ") + deep);
}

} // namespace
