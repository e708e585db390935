// A device that fails short as its power comes on: the junction then reads
// no diode drop (0 V, the return rail) and the port little or no power.
// Neither is a measurement: a power pulse on it fails, and a resistance run
// that reaches the junction-temperature limit on it ends with Abort, as its
// data file records.
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

#include "common/VBConv.h"
#include "interface/generated/clsTestPulse.h"

#include <QDirIterator>
#include <QFile>

namespace {

// The diode of channel 1 shorts at its first pulse; a short's own resistance,
// and an offset of the I port's voltage input that makes a power of almost none read
// below zero.
QByteArray ShortedIni(const char* seriesOhms, const char* iportOffset) {
    QByteArray ini = PowerStageIni();
    ini.replace("[Channel1]\r\n", QByteArray("[Channel1]\r\nFailAtPulse=1\r\nFailMode=Short\r\nSeriesOhms=") +
                                      seriesOhms + "\r\n");
    return ini + "IportVOffset=" + iportOffset + "\r\n";
}

class ShortedDeviceRpcTest : public ::testing::Test, protected PowerStageRpcFixture {
protected:
    void TearDown() override {
        mPulse.Reset();
        mResist.Reset();
        Finish();
    }
    // One die-attach pulse of 2 A for 0.1 s on channel 1; the Progress it
    // reports (code and text).
    bool PulseOnce(int16_t& code, QString& text) {
        TestTypes type = kTestPulse;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        FillDieAttachPulse(a, "shorted", 0.1f, 2.0f, "shorted diode");
        mSys->WriteSetupFile(type, info);
        bool completed = false, progressed = false;
        auto& ev = mPulse.events();
        ev.onProgress = [&](Variant& u, bool&) {
            progressed = true;
            code = VB::CInt(u.array().get(kPPProgTestCode));
            text = VB::CStr(u.array().get(kPPProgTestMsg));
        };
        ev.onCompleted = [&](Variant&, bool) { completed = true; };
        mPulse.Set(mMgr->TestPulse());
        Variant in = PulseTestInfo(1, VBArray(VarType::Variant, 1, 8, 1, 2)), out;
        mPulse->SetUp(in, out);
        if (!mPulse->PowerStart()) return false;
        Variant rv = PulseRunInfo("101");
        mPulse->Run(rv);
        const bool ended = Serve([&] { return completed; });
        mPulse->PowerFinish();
        return ended && progressed;
    }
    Rpc::WithEvents<_clsTestPulse> mPulse;
    Rpc::WithEvents<_clsTestResist> mResist;
};

TEST_F(ShortedDeviceRpcTest, APulseOnAShortedDeviceFails) {
    const struct {
        const char* what;
        const char* seriesOhms;
        const char* iportOffset;
        const char* reason;
    } cases[] = {
        // 2 A through 0.05 ohm: 0.2 W, but no junction to read.
        {"a short of some resistance", "0.05", "0", "Junction voltage at the rail after the pulse"},
        // No resistance: the port reads its input's offset, below zero.
        {"a dead short", "0", "-0.002", "Pulse power is negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Prepare({}, ShortedIni(c.seriesOhms, c.iportOffset)));
        ASSERT_EQ(StartServer(), "");
        int16_t code = -1;
        QString text;
        ASSERT_TRUE(PulseOnce(code, text)) << Log().right(800).toStdString();
        EXPECT_EQ(code, kErrPPPulse) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        mPulse.Reset();
        StopServer();
    }
}

TEST_F(ShortedDeviceRpcTest, AResistanceRunThatReachesTheJunctionLimitOnAShortEndsWithAbort) {
    ASSERT_TRUE(Prepare({}, ShortedIni("0.05", "0")));
    ASSERT_EQ(StartServer(), "");
    QStringList aborts;
    bool completed = false;
    auto& ev = mResist.events();
    ev.onAbort = [&](Variant& m) { aborts << m.toString(); };
    ev.onCompleted = [&](bool) { completed = true; };
    ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
    ASSERT_TRUE(Serve([&] { return completed || !aborts.isEmpty(); }));
    Serve([&] { return !mResist->RUNNING(); }, 10000);
    // The data file records the abort at the limit, and so does the run's end.
    QDirIterator it(AppDir() + "Data/Resist", {"Run1_Eqx*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString data = QString::fromLatin1(f.readAll());
    ASSERT_TRUE(data.contains("[[ Test aborted: Junction temperature exceeds selected limit of 150 deg C ]]"))
        << data.toStdString();
    EXPECT_FALSE(completed);
    ASSERT_EQ(aborts.size(), 1);
    EXPECT_TRUE(aborts[0].contains("junction temperature limit")) << aborts[0].toStdString();
    mResist->CleanupTests();
    EXPECT_FALSE(StageOn());
    EXPECT_EQ(CommandedAmps(), 0.0);
}

} // namespace
