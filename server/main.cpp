// emberline: the test server. Started by its client (Quorvane) on a private
// socket; serves the root object clsTestMgr until the client releases it.
#include "interface/Rpc.h"
#include "server/core/clsTestMgr.h"
#include "server/core/modMain.h"

int main(int argc, char** argv) {
    return Rpc::ServeChild<_clsTestMgr>(argc, argv, [] {
        modMain::Main();
        return std::make_shared<clsTestMgr>();
    });
}
