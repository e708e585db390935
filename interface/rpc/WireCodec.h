// Wire codec of the RPC: tagged values written straight into a frame buffer
// and read back with bounds checks. Arrays of numbers travel as one aligned
// block of packed binary (large blocks are not even copied into the frame:
// they are sent from the array's own memory with the frame).
#pragma once

#include "common/Variant.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Rpc {

class Connection;
class ProxyBase;
struct InterfaceInfo;

// A frame or value that breaks the wire format. The connection that received
// it is closed.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest frame accepted (and sent): bigger ones are malformed.
constexpr uint32_t kMaxFrame = 512u * 1024u * 1024u;
// Deepest nesting of arrays and records inside one value.
constexpr int kMaxDepth = 32;

// Tags of values on the wire (VarType codes; arrays add kTagArray).
enum WireTag : uint8_t {
    kTagEmpty = 0, kTagNull = 1, kTagInteger = 2, kTagLong = 3, kTagSingle = 4,
    kTagDouble = 5, kTagDate = 7, kTagString = 8, kTagObject = 9, kTagBoolean = 11,
    kTagVariant = 12, kTagByte = 17, kTagRecord = 36, kTagArray = 0x80,
};

// Message kinds (first byte of a frame's payload).
enum MsgKind : uint8_t {
    kMsgCall = 1,      // u32 call id, u32 object id, u16 member, arguments
    kMsgReply = 2,     // u32 call id, ByRef arguments then the result
    kMsgError = 3,     // u32 call id, i32 number, source, description
    kMsgRelease = 4,   // u32 object id, u32 count (no reply)
    kMsgHello = 5,     // u32 protocol version, root IID, u32 root id
    kMsgPing = 6,      // (server to client) are you alive? (no arguments)
    kMsgPong = 7,      // (client to server) the answer, sent at once (no arguments)
};

constexpr uint32_t kProtocolVersion = 2;
// Members every object with events understands.
constexpr uint16_t kMemberAdvise = 0xFFF0;     // u32 sink id -> i32 cookie
constexpr uint16_t kMemberUnadvise = 0xFFF1;   // i32 cookie
// Addressed to object 0 (the server itself): creates an object of a creatable
// class. Raw strings CLSID and IID -> the object reference.
constexpr uint16_t kMemberCreate = 0xFFF2;

// Blocks from this size on are sent from the caller's memory.
constexpr size_t kExternalBlock = 64 * 1024;

class Writer {
public:
    struct Segment {           // an external block inserted at offset `at`
        size_t at;
        const char* data;
        size_t size;
    };

    explicit Writer(Connection* conn = nullptr) : conn_(conn) {
        buf_.reserve(256);
        buf_.resize(4);
    }

    // Starts a new frame: 4 bytes of length are reserved and filled at send.
    void reset() {
        sent = false;
        buf_.resize(4);
        segs_.clear();
        extBytes_ = 0;
        keep_.clear();
    }
    Connection* connection() const { return conn_; }

    void putU8(uint8_t v) { buf_.push_back(char(v)); }
    void putU16(uint16_t v) { raw(&v, 2); }
    void putU32(uint32_t v) { raw(&v, 4); }
    void putI32(int32_t v) { raw(&v, 4); }
    void raw(const void* p, size_t n) {
        const size_t at = buf_.size();
        buf_.resize(at + n);
        std::memcpy(buf_.data() + at, p, n);
    }
    // A block aligned to 8 bytes of the frame payload.
    void block(const void* p, size_t n, std::shared_ptr<const void> keep = {});
    void putRawString(const QString& s);

    // Typed values (each written with its tag, as the Variant of that kind).
    void put(bool v) { putU8(kTagBoolean); const int16_t x = v ? -1 : 0; raw(&x, 2); }
    void put(int16_t v) { putU8(kTagInteger); raw(&v, 2); }
    void put(int32_t v) { putU8(kTagLong); raw(&v, 4); }
    void put(float v) { putU8(kTagSingle); raw(&v, 4); }
    void put(double v) { putU8(kTagDouble); raw(&v, 8); }
    void put(uint8_t v) { putU8(kTagByte); putU8(v); }
    void put(const DateValue& v) { putU8(kTagDate); raw(&v.oa, 8); }
    void put(const QString& s) { putU8(kTagString); putRawString(s); }
    void put(const Variant& v);
    void put(const VBArray& a) { putArray(a, 0, {}); }
    void put(const VRecord& r) { putRecord(r, 0); }
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    void put(E e) { put(int32_t(e)); }

    // An object reference (null, one of ours, or a proxy of the peer's).
    void putObject(void* ptr, ProxyBase* proxy, std::shared_ptr<void> keep, const InterfaceInfo* info);

    size_t size() const { return buf_.size() + extBytes_; }
    bool sent = false;   // a reply written here has been sent
    std::vector<char>& buffer() { return buf_; }
    const std::vector<Segment>& segments() const { return segs_; }

private:
    void putArray(const VBArray& a, int depth, const std::shared_ptr<const VBArray>& keep);
    void putRecord(const VRecord& r, int depth);
    void putVariant(const Variant& v, int depth);

    Connection* conn_;
    std::vector<char> buf_;
    std::vector<Segment> segs_;
    size_t extBytes_ = 0;
    std::vector<std::shared_ptr<const void>> keep_;
};

class Reader {
public:
    Reader() = default;
    // Reads the payload p[0..n); `base` is where the payload starts (for alignment).
    Reader(const char* p, size_t n, Connection* conn = nullptr) : p_(p), end_(p + n), base_(p), conn_(conn) {}

    Connection* connection() const { return conn_; }
    size_t remaining() const { return size_t(end_ - p_); }
    bool atEnd() const { return p_ == end_; }
    void end() const {
        if (p_ != end_) throw ProtocolError("extra bytes after the last value");
    }

    uint8_t getU8() { need(1); return uint8_t(*p_++); }
    uint16_t getU16() { uint16_t v; raw(&v, 2); return v; }
    uint32_t getU32() { uint32_t v; raw(&v, 4); return v; }
    int32_t getI32() { int32_t v; raw(&v, 4); return v; }
    void raw(void* out, size_t n) { need(n); std::memcpy(out, p_, n); p_ += n; }
    const char* block(size_t n);   // the aligned block written by Writer::block
    QString getRawString();

    void get(bool& v);
    void get(int16_t& v);
    void get(int32_t& v);
    void get(float& v);
    void get(double& v);
    void get(uint8_t& v);
    void get(DateValue& v);
    void get(QString& s);
    void get(Variant& v) { v = getVariant(0); }
    void get(VBArray& a);
    void get(VRecord& r);
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    void get(E& e) { int32_t v; get(v); e = E(v); }

    // An object reference: the object (aliasing its keeper) or null.
    std::shared_ptr<void> getObject(const InterfaceInfo* info);

    Variant getVariant(int depth);

private:
    void need(size_t n) const {
        if (size_t(end_ - p_) < n) throw ProtocolError("truncated value");
    }
    uint8_t expect(uint8_t tag);
    VBArray getArrayBody(uint8_t elemTag, int depth);
    VRecord getRecordBody(int depth);

    const char* p_ = nullptr;
    const char* end_ = nullptr;
    const char* base_ = nullptr;
    Connection* conn_ = nullptr;
};

}  // namespace Rpc
