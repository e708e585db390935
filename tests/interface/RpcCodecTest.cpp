// The wire codec and the frame decoder in-process, and events between objects
// of one process.
#include "interface/rpc/Connection.h"
#include "interface/rpc/WireCodec.h"
#include "tests/interface/clsRpcTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The payload of a written frame, flattened as it goes on the wire.
std::vector<char> flatten(Rpc::Writer& w) {
    std::vector<char> out;
    const auto& buf = w.buffer();
    // The buffer begins with the four-byte length of the frame, which is not part of the payload
    // that a Reader takes, so copying starts behind it.
    size_t at = 4;
    // A segment is a block of bytes held outside the buffer and due on the wire at buffer offset
    // s.at. Copying the buffer up to that offset and then the segment restores the wire order.
    // This needs the segments in rising order of s.at, as a lower offset after a higher one would
    // give a reversed range.
    for (const auto& s : w.segments()) {
        out.insert(out.end(), buf.begin() + long(at), buf.begin() + long(s.at));
        out.insert(out.end(), s.data, s.data + s.size);
        at = s.at;
    }
    // The rest behind the last segment; without segments this is the whole payload.
    out.insert(out.end(), buf.begin() + long(at), buf.end());
    return out;
}

struct Payload {
    std::unique_ptr<char[]> data;
    size_t size;
};

// The result is a copy that depends on neither the writer nor v, both of which may be gone when it
// is decoded.
Payload encode(const Variant& v) {
    Rpc::Writer w;
    w.reset();
    w.put(v);
    auto flat = flatten(w);
    // The block is one byte longer than the payload, so even an empty payload has a byte of
    // storage; size does not count the extra byte.
    Payload p{std::unique_ptr<char[]>(new char[flat.size() + 1]), flat.size()};
    std::memcpy(p.data.get(), flat.data(), flat.size());
    return p;
}

// A payload that cannot be read leaves here as Rpc::ProtocolError, which the rejection tests rely
// on.
Variant decode(const char* p, size_t n) {
    Rpc::Reader r(p, n);
    Variant v;
    r.get(v);
    r.end();
    return v;
}

Variant roundTrip(const Variant& v) {
    Payload p = encode(v);
    return decode(p.data.get(), p.size);
}

// Fills by position, whatever the lower bound: doubles(1, 3, 0.5) holds 0.5, 0.75 and 1.0 at
// indexes 1 to 3. Steps of 0.25 are exact in binary at these sizes, so tests may compare for
// equality.
VBArray doubles(int lb, int n, double start) {
    VBArray a = VBArray::Doubles(lb, lb + n - 1);
    for (int i = 0; i < n; ++i) a.vec<double>()[size_t(i)] = start + i * 0.25;
    return a;
}

VRecord sampleRecord() {
    RpcTestRec r;
    r.Power = 1.5f;
    r.Flags.set(3, Variant(true));
    r.Grid.set(1, 3, Variant(-2.5));
    r.Names = VBArray::Strings(0, 1);
    r.Names.set(1, Variant(QStringLiteral("µ°±")));
    // The value is -2147221503, so an enum has to travel with all 32 bits and its sign.
    r.Kind = kRpcTestBig;
    r.Code = QStringLiteral("R1");
    r.Extra = Variant(doubles(1, 3, 0.5));
    return r.toRecord();
}

Variant nestedArray() {
    // Outer array 0..2 of variants: a Double array 1..3, a 2-D String array
    // (0..1, 1..2), and a variant array 1..2 holding Empty and Null.
    VBArray outer = VBArray::Variants(0, 2);
    outer.set(0, Variant(doubles(1, 3, 1.0)));
    // The bounds differ between the dimensions and only the first and last corners are filled, so
    // swapped dimensions or shifted bounds would show up.
    VBArray s(VarType::String, 0, 1, 1, 2);
    s.set(0, 1, Variant(QStringLiteral("a")));
    s.set(1, 2, Variant(QStringLiteral("d")));
    outer.set(1, Variant(s));
    // Element 1 is left unset, which is what makes it the Empty one.
    VBArray inner = VBArray::Variants(1, 2);
    inner.set(2, Variant::Null());
    outer.set(2, Variant(inner));
    return Variant(outer);
}

}  // namespace

TEST(WireCodec, EveryVariantKindRoundTrips) {
    VBArray bools(VarType::Boolean, 1, 3);
    bools.set(2, Variant(true));
    VBArray ints(VarType::Integer, -2, 2);
    ints.set(-2, Variant(int16_t(-32768)));
    VBArray longs(VarType::Long, 0, 1, 1, 3);
    longs.set(1, 3, Variant(int(2147483647)));
    VBArray singles = VBArray::Singles(1, 2);
    singles.set(1, Variant(3.25f));
    VBArray dates(VarType::Date, 1, 1);
    dates.set(1, Variant::Date(45000.75));
    VBArray bytes(VarType::Byte, 0, 2);
    bytes.set(2, Variant(uint8_t(255)));
    VBArray recs(VarType::Record, 1, 1);
    recs.set(1, Variant(sampleRecord()));
    // An added case has to compare equal to itself; NaN is therefore tested by its bytes in
    // MillionDoublesRoundTripExactly. Strings(1, 0) and Variants(0, -1) are the empty arrays,
    // their upper bound lying one below the lower.
    const std::vector<Variant> cases = {
        Variant(), Variant::Null(), Variant(true), Variant(false), Variant(int16_t(-7)),
        Variant(int(-2147221503)), Variant(1.0f / 3.0f), Variant(-0.0), Variant(std::numeric_limits<double>::denorm_min()),
        Variant(std::numeric_limits<double>::infinity()), Variant::Date(36526.5), Variant(QString()),
        Variant(QStringLiteral("Zeile ÄÖÜ µs ± °C \u20ac")), Variant(uint8_t(200)), Variant(sampleRecord()),
        Variant(bools), Variant(ints), Variant(longs), Variant(singles), Variant(doubles(0, 5, -1.0)),
        Variant(dates), Variant(bytes), Variant(VBArray::Strings(1, 0)), Variant(VBArray::Variants(0, -1)),
        Variant(recs), nestedArray(), Variant(doubles(1, 100000, 0.0)),
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Variant back = roundTrip(cases[k]);
        // The type is compared on its own, so a value that arrives as another type is reported
        // even where the values would count as equal.
        EXPECT_EQ(back.VarTypeCode(), cases[k].VarTypeCode()) << "case " << k;
        EXPECT_TRUE(back == cases[k]) << "case " << k;
    }
}

TEST(WireCodec, BoundsOfBothDimensionsSurvive) {
    // Six by four elements with values at two opposite corners, so the elements must still sit at
    // their own indexes and not only the bounds be right.
    VBArray a(VarType::Double, -3, 2, 1, 4);
    a.set(-3, 1, Variant(1.0));
    a.set(2, 4, Variant(9.0));
    const Variant back = roundTrip(Variant(a));
    const VBArray& b = back.array();
    EXPECT_EQ(b.dims(), 2);
    EXPECT_EQ(b.LBound(1), -3);
    EXPECT_EQ(b.UBound(1), 2);
    EXPECT_EQ(b.LBound(2), 1);
    EXPECT_EQ(b.UBound(2), 4);
    EXPECT_EQ(b.get(2, 4).toDouble(), 9.0);
    EXPECT_EQ(b.get(-3, 1).toDouble(), 1.0);
}

TEST(WireCodec, RecordsConvertToAndFromTheirStruct) {
    const RpcTestRec r = RpcTestRec::fromRecord(roundTrip(Variant(sampleRecord())).record());
    EXPECT_EQ(r.Power, 1.5f);
    EXPECT_TRUE(r.Flags.get(3).toBool());
    EXPECT_EQ(r.Flags.LBound(), 1);
    EXPECT_EQ(r.Flags.UBound(), 8);
    EXPECT_EQ(r.Grid.get(1, 3).toDouble(), -2.5);
    EXPECT_EQ(r.Names.get(1).toString(), QStringLiteral("µ°±"));
    EXPECT_EQ(r.Kind, kRpcTestBig);
    EXPECT_EQ(int32_t(r.Kind), -2147221503);
    EXPECT_EQ(r.Code, QStringLiteral("R1"));
    // The third of doubles(1, 3, 0.5): 0.5 + 2 * 0.25 = 1.0.
    EXPECT_EQ(r.Extra.array().get(3).toDouble(), 1.0);
}

TEST(WireCodec, EveryTruncationIsRejected) {
    // Text, a block of doubles, a record and nested arrays in one value, so that the cuts fall
    // inside each of these kinds.
    VBArray mixed = VBArray::Variants(1, 4);
    mixed.set(1, Variant(QStringLiteral("text")));
    mixed.set(2, Variant(doubles(1, 40, 2.0)));
    mixed.set(3, Variant(sampleRecord()));
    mixed.set(4, nestedArray());
    const Payload p = encode(Variant(mixed));
    for (size_t n = 0; n < p.size; ++n) {
        // Each prefix gets a block of its own. Decoding the full payload with a smaller length
        // would let a read past the cut find the original bytes and go unnoticed.
        std::unique_ptr<char[]> cut(new char[n + 1]);
        std::memcpy(cut.get(), p.data.get(), n);
        EXPECT_THROW(decode(cut.get(), n), Rpc::ProtocolError) << "length " << n;
    }
    // The counterpart to the loop: a decoder that refused everything would pass the cuts but fail
    // here.
    EXPECT_TRUE(decode(p.data.get(), p.size) == Variant(mixed));
}

TEST(WireCodec, MalformedValuesAreRejectedWithoutLargeAllocations) {
    // Takes ints because a value such as 0x80 | 5 does not fit a signed char in a braced list;
    // char(x) narrows it on the way in, and -1 becomes a byte with all bits set.
    auto bytes = [](std::initializer_list<int> l) {
        std::vector<char> v;
        for (int x : l) v.push_back(char(x));
        return v;
    };
    const std::vector<std::vector<char>> cases = {
        bytes({0x63}),                                                          // unknown tag
        bytes({0x80 | 5, 3, 0, 0, 0, 0, 1, 0, 0, 0}),                           // 3 dimensions
        bytes({0x80 | 5, 1, 0, 0, 0, 0, -1, -1, -1, 0x7f, 0}),                  // 2^31 doubles
        bytes({0x80 | 12, 1, 0, 0, 0, 0, -1, -1, -1, 0x0f}),                    // many variants
        bytes({0x80 | 8, 2, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0}),  // strings, 2-D
        bytes({0x80 | 6, 1, 0, 0, 0, 0, 1, 0, 0, 0}),                           // Currency elements
        bytes({0x80 | 5, 1, -1, -1, -1, 0x7f, 2, 0, 0, 0, 0}),                  // upper bound overflows
        bytes({8, -1, -1, -1, -1}),                                             // string of 4G chars
        bytes({36, 0, 0, 0, 0, -1, -1, -1, -1}),                                // record of 4G fields
        bytes({0x80 | 5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 9}),                        // bad block padding
    };
    // Several cases announce far more elements than the few bytes behind them could hold, so a
    // count has to be checked against the remaining input before memory is set aside for it.
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_THROW(decode(cases[k].data(), cases[k].size()), Rpc::ProtocolError) << "case " << k;

    // Nesting beyond the limit.
    std::vector<char> deep;
    // Each header is the only element of the array before it, giving 200 levels in just 2000
    // bytes; the depth must be limited apart from the size.
    for (int i = 0; i < 200; ++i) {
        const char hdr[] = {char(0x80 | 12), 1, 1, 0, 0, 0, 1, 0, 0, 0};
        deep.insert(deep.end(), hdr, hdr + sizeof hdr);
    }
    // Gives the innermost array its element. Without it the payload would be cut short and could
    // be refused for that instead of its depth.
    deep.push_back(0);
    EXPECT_THROW(decode(deep.data(), deep.size()), Rpc::ProtocolError);
}

namespace {

struct SocketPair {
    int a = -1, b = -1;
    SocketPair() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) { a = sv[0]; b = sv[1]; }
    }
    // Only b is closed here; end a is handed to an Rpc::Connection and left to it.
    ~SocketPair() {
        if (b >= 0) ::close(b);
    }
};

// len replaces the length written in front, so a frame can announce more than it carries; -1 means
// the true payload size. It is 64 bits wide so that -1 stays apart from each possible 32-bit
// length.
std::vector<char> frame(std::initializer_list<int> payload, int64_t len = -1) {
    std::vector<char> f(4);
    const uint32_t n = len < 0 ? uint32_t(payload.size()) : uint32_t(len);
    std::memcpy(f.data(), &n, 4);
    for (int x : payload) f.push_back(char(x));
    return f;
}

}  // namespace

TEST(FrameDecoder, MalformedFramesCloseTheConnection) {
    const std::vector<std::vector<char>> cases = {
        frame({}, 0),                                    // empty frame
        frame({1, 2, 3}, int64_t(Rpc::kMaxFrame) + 1),   // larger than allowed
        frame({0x42}),                                   // unknown message kind
        frame({1, 1, 0}),                                // truncated call header
        frame({2, 9, 0, 0, 0}),                          // reply to no call
        frame({4, 1, 0, 0, 0}),                          // truncated release
        frame({4, 7, 0, 0, 0, 1, 0, 0, 0}),              // release of an unknown object
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        // A fresh pair for each case, since the connection of the case before is dead.
        SocketPair sp;
        auto conn = std::make_shared<Rpc::Connection>(sp.a, Rpc::Connection::Side::Server);
        bool closed = false;
        // Set before feed, because closing happens and is reported inside feed, without an event
        // loop.
        conn->setOnClosed([&] { closed = true; });
        conn->feed(cases[k].data(), cases[k].size());
        EXPECT_TRUE(conn->dead()) << "case " << k;
        EXPECT_TRUE(closed) << "case " << k;
    }
}

TEST(FrameDecoder, CallOfAnUnknownObjectGetsAnErrorReplyAndTheLinkStays) {
    SocketPair sp;
    auto conn = std::make_shared<Rpc::Connection>(sp.a, Rpc::Connection::Side::Server);
    // Call 5 on object 99, member 0, no arguments; sent in two pieces.
    const auto f = frame({1, 5, 0, 0, 0, 99, 0, 0, 0, 0, 0});
    // Six bytes are the length prefix and two bytes of the payload, so the decoder has to keep an
    // incomplete frame until the next feed.
    conn->feed(f.data(), 6);
    conn->feed(f.data() + 6, f.size() - 6);
    EXPECT_FALSE(conn->dead());
    char buf[512];
    // Does not wait: the reply must already be in the socket when feed returns.
    const ssize_t n = ::recv(sp.b, buf, sizeof buf, MSG_DONTWAIT);
    // Length prefix, message kind and call number take 4 + 1 + 4 = 9 bytes, and an error has to
    // carry more than those.
    ASSERT_GT(n, 9);
    Rpc::Reader r(buf + 4, size_t(n) - 4);
    EXPECT_EQ(r.getU8(), Rpc::kMsgError);
    EXPECT_EQ(r.getU32(), 5u);
    EXPECT_EQ(r.getI32(), -2147417848);
    // Read only to get to the string behind it.
    r.getRawString();
    EXPECT_EQ(r.getRawString(), QStringLiteral("The object invoked has disconnected from its clients."));
}

// ---- events between objects of one process ------------------------------------

TEST(InProcessEvents, EverySinkInConnectionOrderAndCancelComesBack) {
    auto obj = std::make_shared<clsRpcTest>();
    std::vector<QString> log;
    Rpc::WithEvents<_clsRpcTest> a, b;
    a.events().onProgress = [&](Variant& info, bool&) { log.push_back("a" + info.array().get(1).toString()); };
    b.events().onProgress = [&](Variant& info, bool& bCancel) {
        log.push_back("b" + info.array().get(1).toString());
        if (info.array().get(1).toInteger() == 2) bCancel = true;
    };
    a.Set(obj);
    b.Set(obj);
    // a sees step 2 before b cancels it, so both log that step and the run returns 2 instead of 5.
    EXPECT_EQ(obj->RunProgress(5), 2);
    EXPECT_EQ(log, (std::vector<QString>{"a1", "b1", "a2", "b2"}));
    a.Reset();
    log.clear();
    EXPECT_EQ(obj->SinkCount(), 1);
    // Raises an event for which b has no handler, which must leave the log empty.
    obj->Announce(QStringLiteral("x"));
    EXPECT_EQ(obj->RunProgress(1), 1);
    EXPECT_EQ(log, (std::vector<QString>{"b1"}));
}

TEST(InProcessEvents, HolderGoingAwayDisconnects) {
    auto obj = std::make_shared<clsRpcTest>();
    int seen = 0;
    {
        Rpc::WithEvents<_clsRpcTest> w;
        w.events().onUserMsg = [&](const QString&) { ++seen; };
        w.Set(obj);
        obj->Announce(QStringLiteral("1"));
    }
    // w went out of scope without a Reset, so its destructor alone has to disconnect it; otherwise
    // this would call into a destroyed holder.
    obj->Announce(QStringLiteral("2"));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(obj->SinkCount(), 0);
}
