// RPC speed measured side by side with the bare socket pair it runs on:
// a call round trip against a ping-pong of the same frame sizes, and a
// 10^6-Double array against a raw write of the same bytes.
#include "tests/interface/clsRpcTest.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kArrayCount = 1000000;
// Frame sizes of one Echo(Long) call and its reply on the wire.
constexpr size_t kCallBytes = 4 + 1 + 4 + 4 + 2 + 1 + 4;
// The sums are 20 bytes for the call and 14 for the reply. Only the bare peers use them, so a
// change of the RPC's frame layout has to be repeated here by hand.
constexpr size_t kReplyBytes = 4 + 1 + 4 + 1 + 4;

// Started on first use and shared by both RPC benchmarks, which fetch it before their timed loops,
// so the start of the server is not measured.
std::shared_ptr<_clsRpcTest>& server() {
    static std::shared_ptr<_clsRpcTest> s = Rpc::CreateRemote<_clsRpcTest>(QStringLiteral(RPC_TEST_SERVER));
    return s;
}

// A stream socket may deliver fewer bytes than asked for, so this loops until all n are there.
// False means the other end closed or an error occurred, possibly after part of the data was
// stored.
bool readAll(int fd, char* p, size_t n) {
    while (n) {
        const ssize_t k = ::read(fd, p, n);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}
bool writeAll(int fd, const char* p, size_t n) {
    while (n) {
        const ssize_t k = ::write(fd, p, n);
        // Writing to a closed pair ends here with an error instead of killing the process, because
        // main ignores SIGPIPE.
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// A child process on a socket pair (with the RPC's buffer sizes) that reads
// `in` bytes and answers `out` bytes, until the pair closes.
struct RawPeer {
    int fd = -1;
    pid_t pid = -1;
    RawPeer(size_t in, size_t out) {
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        // Requests 1 MiB each way. The 8,000,000 bytes of the array do not fit, so its writer has
        // to wait for the child to read.
        int sz = 1 << 20;
        for (int s : sv) {
            ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
            ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
        }
        pid = ::fork();
        // Each process closes the end it does not use. If the child kept its copy of sv[0], it
        // would never see the end of the stream. It leaves by _exit so as not to run the exit
        // handlers or flush the output buffers copied from the parent.
        if (pid == 0) {
            ::close(sv[0]);
            std::vector<char> bin(in), bout(out, 1);
            while (readAll(sv[1], bin.data(), in) && writeAll(sv[1], bout.data(), out)) {
            }
            ::_exit(0);
        }
        ::close(sv[1]);
        fd = sv[0];
    }
    // The close must come first: it makes the child's read return 0 and ends its loop. Waiting
    // before it would block forever.
    ~RawPeer() {
        ::close(fd);
        ::waitpid(pid, nullptr, 0);
    }
};

void BM_RawPingPong(benchmark::State& st) {
    RawPeer peer(kCallBytes, kReplyBytes);
    char out[kCallBytes] = {}, in[kReplyBytes];
    for (auto _ : st) {
        writeAll(peer.fd, out, sizeof out);
        readAll(peer.fd, in, sizeof in);
    }
}
// Real time, because part of the work happens in the other process and this one's CPU time would
// miss it.
BENCHMARK(BM_RawPingPong)->UseRealTime();

void BM_RpcRoundTrip(benchmark::State& st) {
    auto& s = server();
    int32_t i = 0;
    for (auto _ : st) benchmark::DoNotOptimize(s->Echo(++i));
}
BENCHMARK(BM_RpcRoundTrip)->UseRealTime();

void BM_RawArrayWrite(benchmark::State& st) {
    const size_t bytes = size_t(kArrayCount) * sizeof(double);
    // The peer answers only after reading the whole array, so the time covers the delivery and not
    // just the copy into the socket buffer.
    RawPeer peer(bytes, kReplyBytes);
    std::vector<double> data(kArrayCount, 1.5);
    char in[kReplyBytes];
    for (auto _ : st) {
        writeAll(peer.fd, reinterpret_cast<const char*>(data.data()), bytes);
        readAll(peer.fd, in, sizeof in);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_RawArrayWrite)->UseRealTime();

void BM_RpcArraySend(benchmark::State& st) {
    auto& s = server();
    VBArray a = VBArray::Doubles(1, kArrayCount);
    for (size_t k = 0; k < a.size(); ++k) a.vec<double>()[k] = std::sqrt(double(k));
    // Returns once the sum is back, so the server's adding counts in the RPC time; the bare peer
    // only reads.
    for (auto _ : st) benchmark::DoNotOptimize(s->SumArray(a));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.size() * sizeof(double)));
}
BENCHMARK(BM_RpcArraySend)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// Searches by prefix because the library appends "/real_time" to the names. 0 stands for a
// benchmark that did not run, which main tests before dividing.
double find(const std::map<std::string, double>& m, const std::string& prefix) {
    for (const auto& [k, v] : m)
        if (k.rfind(prefix, 0) == 0) return v;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Releases the server while main is still running, not during the destruction of statics.
    server().reset();
    const double rawRt = find(rep.ns, "BM_RawPingPong"), rpcRt = find(rep.ns, "BM_RpcRoundTrip");
    const double rawArr = find(rep.ns, "BM_RawArrayWrite"), rpcArr = find(rep.ns, "BM_RpcArraySend");
    if (rawRt > 0 && rpcRt > 0)
        std::printf("RPC round trip / raw socketpair ping-pong: %.2f (goal: 3 or less)\n", rpcRt / rawRt);
    // Both send the same number of bytes, so the throughput ratio is the inverse ratio of the
    // times: 4 ms raw against 10 ms by RPC is 40 %.
    if (rawArr > 0 && rpcArr > 0)
        std::printf("RPC 10^6-Double array throughput / raw socket write: %.0f %% (goal: 30 %% or more)\n",
                    100.0 * rawArr / rpcArr);
    return 0;
}
