// The type library's identity and the real server's object graph.
#include "interface/generated/TypeLib.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>

TEST(TypeLib, DeclaresEighteenClassesWithTheirIdentity) {
    const auto& classes = TypeLib::Classes();
    ASSERT_EQ(classes.size(), 18u);
    int withEvents = 0, creatable = 0;
    for (const auto& c : classes) {
        // An empty interface id string marks a class that raises no events, so testing its first
        // character is enough; the pointer itself must not be null.
        if (*c.eventIid) ++withEvents;
        // Any text other than "no" counts as creatable.
        if (QString::fromLatin1(c.creatable) != QLatin1String("no")) ++creatable;
    }
    EXPECT_EQ(withEvents, 14);
    EXPECT_EQ(creatable, 2);
    EXPECT_STREQ(_clsTestMgr::kCLSID, "{29EEF19A-C2E0-4E45-804B-CDA6BD6EA6A4}");
    EXPECT_STREQ(_clsTestMgr::kIID, "{A799EBD6-334F-4C82-AA58-2B81D4A97A6F}");
    EXPECT_STREQ(TypeLib::kLIBID, "{104CAA0E-9AE9-441D-9770-1873C66F5797}");
    EXPECT_EQ(TypeLib::kLCID, 0x409);
}

// The real emberline, through the real socket: the root hands out its sixteen
// objects, each always the same one.
TEST(RealServer, RootHandsOutItsSixteenObjects) {
    const QString exe = QString::fromLocal8Bit(qgetenv("EMBERLINE_EXE"));
    if (exe.isEmpty() || !QFileInfo(exe).isExecutable()) GTEST_SKIP() << "emberline not built";
    // Declared before mgr and so destroyed after it: the folder outlives the client's hold on the
    // server.
    QTemporaryDir root;
    // Set before CreateRemote, since a process inherits the environment as it stands when it
    // starts.
    qputenv("KESTREL_ROOT", root.path().toLocal8Bit());
    auto mgr = Rpc::CreateRemote<_clsTestMgr>(exe);
    ASSERT_TRUE(mgr);
    // Keeping all the pointers alive means an address cannot be freed and used again, so equal
    // addresses below mean the same object.
    const std::vector<std::shared_ptr<void>> objs = {
        mgr->TestBasic(), mgr->TestSenseCh(), mgr->TestCalib(), mgr->InstrCalib(), mgr->System(),
        mgr->TaskAuxFcns(), mgr->TestResist(), mgr->TestPulse(), mgr->TestPwrCyc(), mgr->TestSurge(),
        mgr->TestHeatingChar(), mgr->TaskRCModel(), mgr->TaskSimul(), mgr->TestDb(), mgr->CommPartHandler(),
        mgr->CommSwitchBox()};
    for (size_t k = 0; k < objs.size(); ++k) EXPECT_TRUE(objs[k]) << k;
    EXPECT_EQ(mgr->System().get(), mgr->System().get());
    // Index 6 is the seventh call in the list, TestResist.
    EXPECT_EQ(mgr->TestResist().get(), objs[6].get());
}
