// VB-style text files: exact bytes of Print # and Write #, the Input # and
// Line Input # rules, encodings, and the safe ways files are written.
#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/NumberChars.h"
#include "TestPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace VB;

namespace {

QByteArray Sp(int n) { return QByteArray(n, ' '); }

// Returns 0 when f raises no VBError, so a missing error shows up as a wrong number.
int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const VBError& e) {
        return e.Number();
    }
    return 0;
}

// googletest builds a new fixture for each test, so each one starts with an empty folder of its
// own. Files opened in a test body are destroyed before the fixture removes the folder.
class VBFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The file is opened without the text flag, so CR LF arrives as written. A file that cannot be
    // opened gives a marker text and so differs from an empty one.
    QByteArray bytes(const char* name) const {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }
    // Writes the bytes unchanged. The assertion leaves put alone and not the calling test, and it
    // needs a function that returns void; f is flushed and closed when it goes out of scope.
    void put(const char* name, const QByteArray& b) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
};

TEST_F(VBFileTest, PrintZonesAndNumberBlanks) {
    {
        TextFile f(path("rc.txt"), OpenMode::Output);
        f.Print({Variant("CauerRC:"), PrintComma, Variant(int16_t(3))});
        f.Print({Variant("FosterRC:"), PrintComma, Variant(int16_t(3))});
        f.Print({Variant(0.0123), PrintComma, Variant(1.5e-05)});
        // The first text has 18 characters and runs past column 15, so the comma moves on to
        // column 29 with 10 blanks.
        f.Print({Variant(1.0 / 3.0), PrintComma, Variant(-2.0)});        // longer than a zone
        // After 14 characters the column is already 15, a zone start, and the comma adds nothing.
        f.Print({Variant(1.2345678901), PrintComma, Variant(7)});         // exactly 14 characters
        f.Close();
    }
    // Each second item starts at the first zone start (1, 15, 29, ...) after the first.
    EXPECT_EQ(bytes("rc.txt"),
              "CauerRC:" + Sp(6) + " 3 \r\n" +
              "FosterRC:" + Sp(5) + " 3 \r\n" +
              " .0123 " + Sp(7) + " 1.5E-05 \r\n" +
              " .333333333333333 " + Sp(10) + "-2 \r\n" +
              " 1.2345678901 " + " 7 \r\n");
}

TEST_F(VBFileTest, PrintSeparatorsAndKinds) {
    {
        TextFile f(path("p.txt"), OpenMode::Output);
        f.Print({Variant(1), PrintSemicolon, Variant(-2), PrintSemicolon, Variant("x")});
        f.Print({PrintComma, Variant("b")});                             // a leading comma skips a zone
        f.Print({Variant("a"), PrintComma, PrintComma, Variant("b")});   // two zones on
        // A separator at the end keeps the line open, and the column is carried into the next
        // Print.
        f.Print({Variant("no end"), PrintSemicolon});
        // The line now has 13 characters, so the closing comma adds the one blank that leads to
        // column 15, where z follows.
        f.Print({Variant(" joined"), PrintComma});
        f.Print({Variant("z")});
        // Items with no separator between them are joined directly. Empty prints nothing, Null
        // prints its name.
        f.Print({Variant(0.1f), Variant(true), Variant(), Variant::Null()});
        // Tab(6) puts c in column 6. After d the column is 10, already past 3, so Tab(3) starts a
        // new line and sets e in its third column.
        f.Print({Variant("ab"), Tab(6), Variant("c"), Spc(2), Variant("d"), Tab(3), Variant("e")});
        f.Print({Variant::Date(DateSerial(2026, 12, 5) + TimeSerial(15, 4, 5))});
        f.Print({});
        // Files are written in Windows-1252, one byte per character; the Ω has no place there and
        // becomes a question mark.
        f.Print({Variant("25 °C ± 1 µs Ω")});
        f.Close();
    }
    // The literals are split after the hex escapes because a following C would be read as one more
    // hex digit.
    EXPECT_EQ(bytes("p.txt"),
              QByteArray(" 1 -2 x\r\n") +
              Sp(14) + "b\r\n" +
              "a" + Sp(27) + "b\r\n" +
              "no end joined z\r\n"
              " .1 TrueNull\r\n"
              "ab   c  d\r\n  e\r\n"
              "12/5/2026 3:04:05 PM\r\n"
              "\r\n"
              "25 \xB0" "C \xB1 1 \xB5s ?\r\n");
}

TEST(VBFileLayout, PrintTextOfNumbers) {
    EXPECT_EQ(PrintText(Variant(0.0002)), QStringLiteral(" .0002 "));
    EXPECT_EQ(PrintText(Variant(-0.5)), QStringLiteral("-.5 "));
    EXPECT_EQ(PrintText(Variant(1e-06)), QStringLiteral(" 1E-06 "));
    EXPECT_EQ(PrintText(Variant(0.0)), QStringLiteral(" 0 "));
    EXPECT_EQ(PrintText(Variant(int16_t(-7))), QStringLiteral("-7 "));
    // PrintLayout reads and updates the column through this variable, which is how one record
    // continues where the last one stopped.
    int col = 1;
    // The first number takes 6 characters with its blanks, so 8 more lead to column 15.
    EXPECT_EQ(PrintLayout({Variant(12.5), PrintComma, Variant(3.25)}, col),
              QStringLiteral(" 12.5 ") + QString(8, QLatin1Char(' ')) + QStringLiteral(" 3.25 \r\n"));
    // The line end sets the column back to 1.
    EXPECT_EQ(col, 1);
    EXPECT_EQ(PrintLayout({Variant("Pt#"), PrintComma}, col), QStringLiteral("Pt#           "));
    EXPECT_EQ(col, 15);
}

TEST(VBFileLayout, PrintDoubleCharsGivesPrintTextsText) {
    for (const double v : {0.0, -0.0, 0.0002, -0.5, 1e-06, 30.0, -30.0002, 1.0 / 3.0, -1e300, 1e16, 999999999999999.5,
                           5e-324, std::nan(""), HUGE_VAL, -HUGE_VAL, 12.5, -1e-5}) {
        // Two characters beyond the number itself: the blank in place of a plus sign and the blank
        // after it.
        char buf[kNumberCharsMax + 2];
        const char* end = PrintDoubleChars(buf, v);
        EXPECT_EQ(QString::fromLatin1(buf, int(end - buf)), PrintText(Variant(v))) << v;
    }
}

TEST_F(VBFileTest, WriteQuotesAndMarks) {
    {
        TextFile f(path("w.txt"), OpenMode::Output);
        // Unlike Print #, Write # puts commas between the items, quotes texts and adds no blanks
        // around numbers. Marks in # signs let Booleans, Null and dates come back as their own
        // kinds; Empty leaves nothing between its commas. A date at midnight is written without a
        // time.
        f.Write({Variant("abc"), Variant(1.5), Variant(-2), Variant(0.5), Variant(true), Variant(false),
                 Variant::Null(), Variant(), Variant::Date(DateSerial(2026, 12, 5) + TimeSerial(15, 4, 5)),
                 Variant::Date(DateSerial(2027, 1, 9)), Variant(1e-06f), Variant("°C")});
        f.Write({});
        f.Close();
    }
    EXPECT_EQ(bytes("w.txt"),
              QByteArray("\"abc\",1.5,-2,.5,#TRUE#,#FALSE#,#NULL#,,#2026-12-05 15:04:05#,#2027-01-09#,1E-06,\"\xB0" "C\"\r\n"
                         "\r\n"));

    TextFile in(path("w.txt"), OpenMode::Input);
    EXPECT_EQ(in.InputItem(), Variant("abc"));
    EXPECT_EQ(in.InputItem(), Variant(1.5));
    // The file does not keep the kind of a number: the Integer -2 comes back as a Double.
    EXPECT_EQ(in.InputItem(), Variant(-2.0));
    EXPECT_EQ(in.InputItem(), Variant(0.5));
    EXPECT_EQ(in.InputItem(), Variant(true));
    EXPECT_EQ(in.InputItem(), Variant(false));
    EXPECT_TRUE(in.InputItem().isNull());
    EXPECT_TRUE(in.InputItem().isEmpty());
    EXPECT_EQ(in.InputItem(), Variant::Date(DateSerial(2026, 12, 5) + TimeSerial(15, 4, 5)));
    EXPECT_EQ(in.InputItem(), Variant::Date(DateSerial(2027, 1, 9)));
    // The seven-digit text is parsed as a Double, so the result is the Double 1e-06 itself and not
    // the widened Single.
    EXPECT_EQ(in.InputNumber(), 1e-06);
    EXPECT_EQ(in.InputString(), QStringLiteral("°C"));
    EXPECT_FALSE(in.Eof());   // the empty line is still there
    // InputString skips the empty line while looking for an item and so meets the end: 62, input
    // past end of file, although Eof was still False.
    EXPECT_EQ(ErrorNumber([&] { in.InputString(); }), 62);
}

TEST_F(VBFileTest, InputItemRules) {
    // Each item tests one rule: a comma inside quotes belongs to the text, blanks around an item
    // are dropped but kept inside an unquoted text, and two commas in a row hold an empty item.
    put("i.txt", QByteArray("  \"a, b\"  , c d ,12\r\n3.5 4.5\n\n\tlast  \r\n#TRUE#,,\"q\"x,y"));
    TextFile f(path("i.txt"), OpenMode::Input);
    EXPECT_EQ(f.InputString(), QStringLiteral("a, b"));
    EXPECT_EQ(f.InputString(), QStringLiteral("c d"));
    EXPECT_EQ(f.InputInteger(), 12);
    EXPECT_EQ(f.InputSingle(), 3.5f);  // a blank ends a number
    EXPECT_EQ(f.InputNumber(), 4.5);
    EXPECT_EQ(f.InputString(), QStringLiteral("last"));   // empty lines and leading blanks skipped
    EXPECT_TRUE(f.InputBool());
    EXPECT_EQ(f.InputString(), QString());
    EXPECT_EQ(f.InputString(), QStringLiteral("q"));      // text after the closing quote is dropped
    EXPECT_EQ(f.InputString(), QStringLiteral("y"));
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(ErrorNumber([&] { f.InputNumber(); }), 62);
}

TEST_F(VBFileTest, WholeNumberItemsRoundHalvesToEven) {
    put("n.txt", QByteArray("2.5, 3.5 ,40000\r\n&H10"));
    TextFile f(path("n.txt"), OpenMode::Input);
    EXPECT_EQ(f.InputLong(), 2);
    EXPECT_EQ(f.InputInteger(), 4);
    // 40000 is beyond the Integer range. The item is used up all the same, since the next read
    // gets &H10, which is 16.
    EXPECT_EQ(ErrorNumber([&] { f.InputInteger(); }), 6);
    EXPECT_EQ(f.InputLong(), 16);
}

TEST_F(VBFileTest, LineInputLineEnds) {
    // CR LF, LF and a lone CR each end a line, so two CRs in a row hold an empty line between
    // them. The line end that closes the file does not start another, empty line.
    put("l.txt", QByteArray("one\r\ntwo\nthree\r\rfive\r\n"));
    TextFile f(path("l.txt"), OpenMode::Input);
    QStringList lines;
    while (!f.Eof()) lines << f.LineInput();
    EXPECT_EQ(lines, (QStringList{"one", "two", "three", "", "five"}));
    EXPECT_EQ(ErrorNumber([&] { f.LineInput(); }), 62);

    put("n.txt", QByteArray("no end"));
    TextFile g(path("n.txt"), OpenMode::Input);
    EXPECT_EQ(g.LineInput(), QStringLiteral("no end"));
    EXPECT_TRUE(g.Eof());

    // A file without any bytes is at its end as soon as it is opened, so a loop on Eof reads
    // nothing from it.
    put("e.txt", QByteArray());
    TextFile h(path("e.txt"), OpenMode::Input);
    EXPECT_TRUE(h.Eof());
}

TEST_F(VBFileTest, ReadsUtf8OrWindows1252) {
    put("u.txt", QByteArray("T(\xC2\xB0" "C)\r\n"));
    // The byte B0 on its own is not valid UTF-8, so the file is read as Windows-1252, where 80 is
    // the euro sign.
    put("a.txt", QByteArray("T(\xB0" "C)\r\n\x80"));
    EXPECT_EQ(TextFile(path("u.txt"), OpenMode::Input).LineInput(), QStringLiteral("T(°C)"));
    TextFile a(path("a.txt"), OpenMode::Input);
    EXPECT_EQ(a.LineInput(), QStringLiteral("T(°C)"));
    EXPECT_EQ(a.LineInput(), QStringLiteral("€"));
}

TEST_F(VBFileTest, OutputReplacesTheFileOnlyOnClose) {
    put("s.txt", QByteArray("old\r\n"));
    {
        TextFile f(path("s.txt"), OpenMode::Output);
        f.Print({Variant("new")});
        EXPECT_EQ(bytes("s.txt"), QByteArray("old\r\n"));   // readers still see the old file
        f.Close();
    }
    EXPECT_EQ(bytes("s.txt"), QByteArray("new\r\n"));
    {
        TextFile f(path("s.txt"), OpenMode::Output);
        // Output that was never closed is dropped, so a writer cut short by an error leaves the
        // earlier file whole.
        f.Print({Variant("half")});
        // destroyed without Close, as when an error ends the writer
    }
    EXPECT_EQ(bytes("s.txt"), QByteArray("new\r\n"));
    {
        TextFile f(path("s.txt"), OpenMode::Output);
        f.Print({Variant("dropped")});
        f.Abandon();
    }
    EXPECT_EQ(bytes("s.txt"), QByteArray("new\r\n"));
    // After one finished and two dropped writers the listing shows the target alone, with no
    // working file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("s.txt")});
}

TEST_F(VBFileTest, AppendFlushesEveryRecord) {
    put("d.txt", QByteArray("head\r\n"));
    TextFile f(path("d.txt"), OpenMode::Append);
    f.Print({Variant(1), PrintComma, Variant(2.5)});
    // The file is read while f is still open: in Append mode each record reaches the disk at once
    // and does not wait for Close, as Output does.
    EXPECT_EQ(bytes("d.txt"), "head\r\n 1 " + Sp(11) + " 2.5 \r\n");
    f.Write({Variant("x"), Variant(3)});
    EXPECT_EQ(bytes("d.txt"), "head\r\n 1 " + Sp(11) + " 2.5 \r\n\"x\",3\r\n");
    f.Close();
    TextFile g(path("new.txt"), OpenMode::Append);   // Append creates a missing file
    g.Print({Variant("first")});
    g.Close();
    EXPECT_EQ(bytes("new.txt"), QByteArray("first\r\n"));
}

TEST_F(VBFileTest, ErrorsCarryVbNumbers) {
    EXPECT_EQ(ErrorNumber([&] { TextFile f(path("missing.txt"), OpenMode::Input); }), 53);
    // A missing folder gives 76, path not found, for writing and reading alike; 53 means that the
    // folder is there but the file is not.
    EXPECT_EQ(ErrorNumber([&] { TextFile f(path("nodir/x.txt"), OpenMode::Output); }), 76);
    EXPECT_EQ(ErrorNumber([&] { TextFile f(path("nodir/x.txt"), OpenMode::Input); }), 76);
    put("r.txt", "x");
    TextFile in(path("r.txt"), OpenMode::Input);
    // 54 is a bad file mode: the file is open, but for reading.
    EXPECT_EQ(ErrorNumber([&] { in.Print({Variant("y")}); }), 54);
    // A TextFile built without a path has no open file, so reading from it raises 52, bad file
    // name or number.
    TextFile closed;
    EXPECT_EQ(ErrorNumber([&] { closed.LineInput(); }), 52);
    try {
        TextFile f(path("missing.txt"), OpenMode::Input);
    } catch (const VBError& e) {
        EXPECT_EQ(ErrorText::ErrorIn(QStringLiteral("ReadSetupFile"), e),
                  QStringLiteral("Error in ReadSetupFile: File not found"));
    }
}

TEST_F(VBFileTest, WholeFileHelpers) {
    // A lone LF is written as CR LF, while a CR LF already there is not given a second CR.
    WriteAllText(path("all.txt"), QStringLiteral("a\nb\r\nµ"));
    EXPECT_EQ(bytes("all.txt"), QByteArray("a\r\nb\r\n\xB5"));
    // The line ends are not turned back, so the text read differs from the one handed in at its
    // first line end.
    EXPECT_EQ(ReadAllText(path("all.txt")), QStringLiteral("a\r\nb\r\nµ"));
}

}  // namespace
