// emberline_probe: starts emberline through the RPC as Quorvane does, creates
// clsTestMgr and lists the objects its properties hand out.
//   emberline_probe [--init] [--bypass] [path/to/emberline]
// --init calls Init (with --bypass in no-hardware mode) and prints its errmsg.
#include "interface/Rpc.h"
#include "interface/generated/TypeLib.h"

#include <cstdio>
#include <cstring>

namespace {

template <class I>
void show(const char* property, const std::shared_ptr<I>& obj) {
    auto* proxy = dynamic_cast<Rpc::ProxyBase*>(obj.get());
    std::printf("  %-16s -> %s (object %u)\n", property, obj ? I::kClassName : "Nothing",
                proxy ? proxy->remoteId() : 0u);
}

}  // namespace

int main(int argc, char** argv) {
    bool init = false, bypass = false;
    QString exe;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--init") == 0) init = true;
        else if (std::strcmp(argv[i], "--bypass") == 0) bypass = true;
        else exe = QString::fromLocal8Bit(argv[i]);
    }
    try {
        std::shared_ptr<_clsTestMgr> mgr = Rpc::CreateRemote<_clsTestMgr>(exe);
        std::printf("%s type library %s: clsTestMgr created\n", TypeLib::kName, TypeLib::kLIBID);
        show("TestBasic", mgr->TestBasic());
        show("TestSenseCh", mgr->TestSenseCh());
        show("TestCalib", mgr->TestCalib());
        show("InstrCalib", mgr->InstrCalib());
        show("System", mgr->System());
        show("TaskAuxFcns", mgr->TaskAuxFcns());
        show("TestResist", mgr->TestResist());
        show("TestPulse", mgr->TestPulse());
        show("TestPwrCyc", mgr->TestPwrCyc());
        show("TestSurge", mgr->TestSurge());
        show("TestHeatingChar", mgr->TestHeatingChar());
        show("TaskRCModel", mgr->TaskRCModel());
        show("TaskSimul", mgr->TaskSimul());
        show("TestDb", mgr->TestDb());
        show("CommPartHandler", mgr->CommPartHandler());
        show("CommSwitchBox", mgr->CommSwitchBox());
        if (init) {
            // The client names its version before Init; it is part of the start-up log line.
            mgr->System()->let_QuorvaneVersionNum(QStringLiteral(KESTREL_VERSION));
            QString errmsg;
            mgr->Init(errmsg, bypass);
            std::printf("Init%s: errmsg = \"%s\"\n", bypass ? " (bypass)" : "", qPrintable(errmsg));
        }
        mgr.reset();   // ends the server
        std::printf("clsTestMgr released\n");
    } catch (const VBError& e) {
        std::fprintf(stderr, "Error %d (%s): %s\n", e.Number(), qPrintable(e.Source()), qPrintable(e.Description()));
        return 1;
    }
    return 0;
}
