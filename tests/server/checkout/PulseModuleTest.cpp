// The preload log of the pulse module and the bin text of the part handler.
#include "CheckoutFixture.h"

#include "server/engines/pulse/modPowerPulse.h"

namespace {

// Checks how the preload log is written to a real file below the test's root folder, and the text
// given for a bin relay. Each log test fills an array of lines, passes it to WritePPPreloadLog and
// compares the file, the array or the error text with what it expects. A successful write empties
// the array, while a failed one keeps it, so the lines are not lost. CurSetupName picks the
// folder, so it must be set before the call.
class PreloadLogTest : public CheckoutFixture {
protected:
    void SetUp() override {
        CheckoutFixture::SetUp();
        State().Setup.CurSetupName = "Dev1";
    }
    QString LogPath() const { return root.path() + "/Data/Pulse/Dev1/PPpre.txt"; }
    QByteArray LogBytes() const {
        QFile f(LogPath());
        // The marker keeps an absent file apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static VBArray Lines(const QStringList& l) {
        VBArray a = VBArray::Strings(0, 20);
        // Slots past the given lines stay empty and so end the log; more than 21 lines would not
        // fit.
        for (int i = 0; i < l.size(); ++i) a.at<QString>(i) = l[i];
        return a;
    }
    static bool AllEmpty(const VBArray& a) {
        for (int i = a.LBound(); i <= a.UBound(); ++i)
            if (!a.at<QString>(i).isEmpty()) return false;
        return true;
    }
};

TEST_F(PreloadLogTest, WritesUpToFirstEmptyLineCreatesFolderAndEmptiesLines) {
    VBArray lines = Lines({"pass 1", "pass 2", "", "after the gap"});
    QString err;
    modPowerPulse::WritePPPreloadLog(lines, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(LogBytes(), QByteArray("pass 1\r\npass 2\r\n"));
    // Even the line after the gap is emptied, although it never reached the file.
    EXPECT_TRUE(AllEmpty(lines));
    EXPECT_EQ(lines.LBound(), 0);
    EXPECT_EQ(lines.UBound(), 20);

    lines = Lines({"pass 3"});
    modPowerPulse::WritePPPreloadLog(lines, err);
    EXPECT_EQ(LogBytes(), QByteArray("pass 1\r\npass 2\r\npass 3\r\n"));
}

TEST_F(PreloadLogTest, EmptyFirstLineWritesNothingAndKeepsLines) {
    VBArray lines = Lines({"", "second"});
    QString err;
    modPowerPulse::WritePPPreloadLog(lines, err);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(QFile::exists(LogPath()));
    EXPECT_EQ(lines.at<QString>(1), "second");
}

TEST_F(PreloadLogTest, AllTwentyOneLinesAreWritten) {
    QStringList l;
    // No slot is left empty here, so the upper bound has to end the write.
    for (int i = 0; i <= 20; ++i) l << QString("line %1").arg(i);
    VBArray lines = Lines(l);
    QString err;
    modPowerPulse::WritePPPreloadLog(lines, err);
    EXPECT_EQ(LogBytes(), (l.join("\r\n") + "\r\n").toLatin1());
}

TEST_F(PreloadLogTest, AppendsUpToFiftyThousandBytesThenStartsAnew) {
    ASSERT_TRUE(QDir().mkpath(root.path() + "/Data/Pulse/Dev1"));
    // The size before the write decides: 50000 bytes still grow to 50005, while 50001 are replaced
    // by the 5 new ones.
    for (const int size : {49999, 50000, 50001}) {
        SCOPED_TRACE(size);
        const QByteArray old(size, 'x');
        {
            QFile f(LogPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        }
        VBArray lines = Lines({"new"});
        QString err;
        modPowerPulse::WritePPPreloadLog(lines, err);
        EXPECT_EQ(err, "");
        EXPECT_EQ(LogBytes(), size <= 50000 ? old + "new\r\n" : QByteArray("new\r\n"));
    }
}

TEST_F(PreloadLogTest, FailureGivesErrorTextAndKeepsLines) {
    // A file where the setup's folder should be.
    {
        QFile f(root.path() + "/Data/Pulse/Dev1");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    VBArray lines = Lines({"kept"});
    QString err;
    modPowerPulse::WritePPPreloadLog(lines, err);
    EXPECT_TRUE(err.startsWith("Error in modPowerPulse.WritePPPreloadLog: ")) << err.toStdString();
    EXPECT_GT(err.size(), QString("Error in modPowerPulse.WritePPPreloadLog: ").size());
    EXPECT_EQ(lines.at<QString>(0), "kept");
}

TEST(SortBinText, PlainInteger) {
    // This test has no fixture, so it resets the shared state itself.
    ResetServerState();
    for (const auto& [relay, text] : std::vector<std::pair<int16_t, QString>>{{0, "0"}, {3, "3"}, {12, "12"}}) {
        State().Pulse.BinRelay = relay;
        EXPECT_EQ(modPowerPulse::GetSortBinText(), text);
    }
}

} // namespace
