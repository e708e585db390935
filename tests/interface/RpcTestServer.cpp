// The RPC test server: serves one clsRpcTest on the socket from its client.
#include "common/NumberLocale.h"
#include "interface/Rpc.h"
#include "tests/interface/clsRpcTest.h"

int main(int argc, char** argv) {
    return Rpc::ServeChild<_clsRpcTest>(argc, argv, [] {
        VB::PinNumberLocale();
        return std::make_shared<clsRpcTest>();
    });
}
