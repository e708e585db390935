// emberline: the test server. Started by its client (Quorvane) on a private
// socket; serves the root object clsTestMgr until the client releases it, and
// makes the other creatable class, clsMETS, for the same client.
#include "interface/Rpc.h"
#include "server/analysis/clsMETS.h"
#include "server/core/clsTestMgr.h"
#include "server/core/modMain.h"
#include "sim/serial/PtyDevice.h"

int main(int argc, char** argv) {
    // Real lines are read as they come; only on the test bench's word are the
    // simulated serial devices of the programs that drive this server waited
    // for as they answer.
    Sim::AwaitSimulatedPeersWhenAsked();
    Rpc::RegisterCreatable<_clsMETS>([] { return std::make_shared<clsMETS>(); });
    Rpc::SetShutdownHandler(&modMain::EndWithoutRelease);
    return Rpc::ServeChild<_clsTestMgr>(argc, argv, [] {
        modMain::Main();
        return std::make_shared<clsTestMgr>();
    });
}
