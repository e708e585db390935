// Setup arrays handed to the real emberline process across the real socket.
#include "CoreTestSupport.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "server/core/CoreEnums.h"

namespace {

class RpcSetupTest : public CoreTest {
protected:
    RpcSetupTest() { mSetForm = false; }
    void SetUp() override {
        CoreTest::SetUp();
        if (HasFatalFailure()) return;
        State().Core.TestMgrForm = nullptr;
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
        WriteBytes(SysFile(), CanonicalSysParam());
        mMgr = Rpc::CreateRemote<_clsTestMgr>();
        mSys = mMgr->System();
        mSys->let_QuorvaneVersionNum("7.1.2");
        QString err = "x";
        bool bypass = true;
        mMgr->Init(err, bypass);
        ASSERT_EQ(err, "");
    }
    void TearDown() override {
        mSys.reset();
        mMgr.reset();
        CoreTest::TearDown();
    }
    Variant Current(TestTypes type) {
        Variant info;
        mSys->GetSetupData(type, info);
        return info;
    }
    QString SetupFile() const { return AppDir() + "Data/Bench.stp"; }

    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
};

// A measurement delay of "soon" is refused with a clear error: the live setup,
// the operating parameters and the file keep what the last good save left,
// and the next good save still works.
TEST_F(RpcSetupTest, BadSetupValueReachesTheClientAndChangesNothing) {
    Variant good = Current(kTestResist);
    good.array().set(kSFileName, Variant("Bench.stp"));
    good.array().set(kSFileComment, Variant("first"));
    good.array().set(kSRMeasureDelay, Variant(int16_t(100)));
    mSys->WriteSetupFile(kTestResist, good);
    const QByteArray fileBefore = ReadBytes(SetupFile());
    ASSERT_TRUE(fileBefore.contains("Title=first\r\n"));

    Variant bad = good;
    bad.array().set(kSFileComment, Variant("second"));
    bad.array().set(kSRMeasureDelay, Variant("soon"));
    try {
        mSys->WriteSetupFile(kTestResist, bad);
        FAIL() << "the bad value was taken";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description().toStdString(),
                  "Error in WriteSetupFile: field 9 (measurement delay) \"soon\" is not a number");
    }

    const Variant now = Current(kTestResist);
    EXPECT_EQ(now.array().get(kSFileComment), Variant("first"));
    EXPECT_EQ(now.array().get(kSRMeasureDelay), Variant(int16_t(100)));
    const Variant op = mSys->OpParams();
    EXPECT_EQ(op.array().get(kOpPMeasDelay), Variant(int16_t(100)));
    EXPECT_EQ(ReadBytes(SetupFile()), fileBefore);

    good.array().set(kSFileComment, Variant("third"));
    mSys->WriteSetupFile(kTestResist, good);
    EXPECT_TRUE(ReadBytes(SetupFile()).contains("Title=third\r\n"));
}

} // namespace
