/*
 * Turns typed values into the bytes of a frame and back. The two halves mirror each other, so a
 * change to the layout one writes must be made in the other too. Variants, arrays and records
 * recurse into one another, passing down a depth that both halves hold to kMaxDepth. The Reader
 * moves one cursor through a frame already in memory, checks each count against the bytes left
 * before allocating for it, and throws ProtocolError at the first thing that does not fit. Object
 * references go through the Connection, which maps objects to ids.
 */
#include "interface/rpc/WireCodec.h"

#include "interface/Rpc.h"
#include "interface/rpc/Connection.h"

#include <limits>

namespace Rpc {

namespace {

// The sizes must match the element types of the array buffers, since getArrayBody multiplies them
// by the count to get the length of a block. Boolean is held as int16_t, hence 2.
size_t elemSize(VarType t) {
    switch (t) {
    case VarType::Integer:
    case VarType::Boolean: return 2;
    case VarType::Long:
    case VarType::Single: return 4;
    case VarType::Double:
    case VarType::Date: return 8;
    case VarType::Byte: return 1;
    default: return 0;   // strings, variants, records: element by element
    }
}

// Empty, Null and Object are valid tags elsewhere but not as an element kind. getArrayBody relies
// on this check before it casts the tag to VarType.
bool validElemTag(uint8_t t) {
    switch (t) {
    case kTagInteger: case kTagLong: case kTagSingle: case kTagDouble: case kTagDate:
    case kTagString: case kTagBoolean: case kTagVariant: case kTagByte: case kTagRecord:
        return true;
    default:
        return false;
    }
}

template <class T>
std::vector<T> takeVector(const char* p, size_t n) {
    // Blocks are aligned relative to the start of the payload, not to a memory address, so p may
    // still be misaligned for T. In that case the bytes are copied with memcpy, because reading
    // through a T pointer would be undefined.
    if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0) {
        const T* tp = reinterpret_cast<const T*>(p);
        return std::vector<T>(tp, tp + n);
    }
    std::vector<T> v(n);
    if (n) std::memcpy(v.data(), p, n * sizeof(T));
    return v;
}

}  // namespace

// ---- Writer -------------------------------------------------------------------

void Writer::block(const void* p, size_t n, std::shared_ptr<const void> keep) {
    // Payload offset just after the pad byte: the 4 length bytes do not count, external bytes
    // already inserted do. A one-dimensional array that opens a frame has written 10 bytes, so pos
    // is 11, pad is 5 and the data starts at offset 16.
    const size_t pos = buf_.size() - 4 + extBytes_ + 1;
    const uint8_t pad = uint8_t((8 - pos % 8) % 8);
    putU8(pad);
    buf_.resize(buf_.size() + pad, 0);
    if (n >= kExternalBlock) {
        // Stores just a pointer; the bytes are not copied. Without a keeper the caller must leave
        // the memory alive and unchanged until the frame has been sent.
        segs_.push_back({buf_.size(), static_cast<const char*>(p), n});
        extBytes_ += n;
        if (keep) keep_.push_back(std::move(keep));
    } else if (n) {
        raw(p, n);
    }
}

void Writer::putRawString(const QString& s) {
    // Counts UTF-16 units, not bytes, and no terminator follows: "abc" takes 4 + 6 bytes.
    const uint32_t n = uint32_t(s.size());
    putU32(n);
    raw(s.utf16(), size_t(n) * 2);
}

void Writer::put(const Variant& v) { putVariant(v, 0); }

void Writer::putVariant(const Variant& v, int depth) {
    // An array and its Variant elements each cost a level, so inside a Variant 16 nested arrays
    // pass (the last at depth 31, its elements at 32) and a 17th, at 33, throws.
    if (depth > kMaxDepth) throw ProtocolError("value nested too deeply");
    // The case numbers are positions in the Variant's storage type, not wire tags; reordering its
    // alternatives would break this switch.
    switch (v.storage().index()) {
    case 0: putU8(kTagEmpty); break;
    case 1: putU8(kTagNull); break;
    case 2: put(v.get<bool>()); break;
    case 3: put(v.get<int16_t>()); break;
    case 4: put(v.get<int32_t>()); break;
    case 5: put(v.get<float>()); break;
    case 6: put(v.get<double>()); break;
    case 7: put(v.get<DateValue>()); break;
    case 8: put(v.get<QString>()); break;
    case 9: put(v.get<uint8_t>()); break;
    case 10: putRecord(*v.get<std::shared_ptr<VRecord>>(), depth + 1); break;
    default: {
        const auto& a = v.get<std::shared_ptr<VBArray>>();
        putArray(*a, depth + 1, a);
        break;
    }
    }
}

void Writer::putArray(const VBArray& a, int depth, const std::shared_ptr<const VBArray>& keep) {
    if (depth > kMaxDepth) throw ProtocolError("value nested too deeply");
    const VarType et = a.elemType();
    // The high bit marks an array and the rest is the element kind: an array of Double starts with
    // 0x85.
    putU8(uint8_t(kTagArray | uint8_t(et)));
    putU8(uint8_t(a.dims()));
    putI32(a.LBound(1));
    putU32(uint32_t(a.count(1)));
    if (a.dims() == 2) {
        putI32(a.LBound(2));
        putU32(uint32_t(a.count(2)));
    }
    const size_t n = a.size();
    std::visit(
        [&](const auto& vec) {
            using T = typename std::decay_t<decltype(vec)>::value_type;
            if constexpr (std::is_same_v<T, QString>) {
                for (const auto& s : vec) putRawString(s);
            } else if constexpr (std::is_same_v<T, Variant>) {
                for (const auto& e : vec) putVariant(e, depth + 1);
            } else {
                block(vec.data(), n * sizeof(T), keep);
            }
        },
        a.buffer());
}

void Writer::putRecord(const VRecord& r, int depth) {
    if (depth > kMaxDepth) throw ProtocolError("value nested too deeply");
    putU8(kTagRecord);
    putRawString(r.typeName);
    // If the two lists differ in length, the surplus entries are left out, so that the count
    // matches the pairs that follow.
    const size_t n = std::min(r.names.size(), r.fields.size());
    putU32(uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        putRawString(r.names[i]);
        putVariant(r.fields[i], depth + 1);
    }
}

void Writer::putObject(void* ptr, ProxyBase* proxy, std::shared_ptr<void> keep, const InterfaceInfo* info) {
    putU8(kTagObject);
    if (!ptr) {
        putU8(0);
        return;
    }
    if (!conn_) throw VBError(-2147467259, QStringLiteral("Emberline"), QStringLiteral("An object cannot be passed here."));
    // A proxy of this same connection goes back as the peer's own id, so the peer gets its
    // original object instead of a proxy to a proxy. A proxy of another connection is exported
    // like a local object.
    if (proxy && proxy->connection().get() == conn_) {
        putU8(2);
        putU32(proxy->remoteId());
        return;
    }
    putU8(1);
    putU32(conn_->exportObject(ptr, std::move(keep), info));
}

// ---- Reader -------------------------------------------------------------------

const char* Reader::block(size_t n) {
    const uint8_t pad = getU8();
    if (pad > 7) throw ProtocolError("bad block padding");
    need(pad);
    p_ += pad;
    // Measured from the payload start, as in Writer::block; a failure means that the two sides
    // disagree about the offset.
    if ((p_ - base_) % 8 != 0) throw ProtocolError("misaligned block");
    need(n);
    // Points into the frame itself, so callers must copy the data before the frame is freed.
    const char* p = p_;
    p_ += n;
    return p;
}

QString Reader::getRawString() {
    const uint32_t n = getU32();
    // Dividing the bytes left, rather than doubling n, avoids overflow and stops a huge count
    // before the string is allocated.
    if (n > remaining() / 2) throw ProtocolError("truncated string");
    QString s(qsizetype(n), Qt::Uninitialized);
    if (n) std::memcpy(s.data(), p_, size_t(n) * 2);
    p_ += size_t(n) * 2;
    return s;
}

uint8_t Reader::expect(uint8_t tag) {
    const uint8_t t = getU8();
    // Typed reads do not convert: an Integer sent where a Long is expected fails here.
    if (t != tag) throw ProtocolError("unexpected value kind " + std::to_string(int(t)) + ", expected " + std::to_string(int(tag)));
    return t;
}

void Reader::get(bool& v) {
    expect(kTagBoolean);
    int16_t x;
    raw(&x, 2);
    v = x != 0;
}
void Reader::get(int16_t& v) { expect(kTagInteger); raw(&v, 2); }
void Reader::get(int32_t& v) { expect(kTagLong); raw(&v, 4); }
void Reader::get(float& v) { expect(kTagSingle); raw(&v, 4); }
void Reader::get(double& v) { expect(kTagDouble); raw(&v, 8); }
void Reader::get(uint8_t& v) { expect(kTagByte); v = getU8(); }
void Reader::get(DateValue& v) { expect(kTagDate); raw(&v.oa, 8); }
void Reader::get(QString& s) { expect(kTagString); s = getRawString(); }

void Reader::get(VBArray& a) {
    const uint8_t t = getU8();
    if (!(t & kTagArray)) throw ProtocolError("an array was expected");
    a = getArrayBody(uint8_t(t & ~kTagArray), 1);
}

void Reader::get(VRecord& r) {
    expect(kTagRecord);
    r = getRecordBody(1);
}

Variant Reader::getVariant(int depth) {
    if (depth > kMaxDepth) throw ProtocolError("value nested too deeply");
    const uint8_t t = getU8();
    // Must come before the switch, whose cases do not have the array bit. An object tag ends in
    // the default case, so a Variant cannot carry an object reference.
    if (t & kTagArray) return Variant(getArrayBody(uint8_t(t & ~kTagArray), depth + 1));
    switch (t) {
    case kTagEmpty: return Variant();
    case kTagNull: return Variant::Null();
    case kTagBoolean: { int16_t x; raw(&x, 2); return Variant(x != 0); }
    case kTagInteger: { int16_t x; raw(&x, 2); return Variant(x); }
    case kTagLong: { int32_t x; raw(&x, 4); return Variant(int(x)); }
    case kTagSingle: { float x; raw(&x, 4); return Variant(x); }
    case kTagDouble: { double x; raw(&x, 8); return Variant(x); }
    case kTagDate: { double x; raw(&x, 8); return Variant::Date(x); }
    case kTagString: return Variant(getRawString());
    case kTagByte: return Variant(getU8());
    case kTagRecord: return Variant(getRecordBody(depth + 1));
    default: throw ProtocolError("unknown value kind " + std::to_string(int(t)));
    }
}

VBArray Reader::getArrayBody(uint8_t elemTag, int depth) {
    if (depth > kMaxDepth) throw ProtocolError("value nested too deeply");
    if (!validElemTag(elemTag)) throw ProtocolError("unknown array element kind " + std::to_string(int(elemTag)));
    const uint8_t dims = getU8();
    if (dims != 1 && dims != 2) throw ProtocolError("arrays have 1 or 2 dimensions");
    int32_t lb[2] = {0, 0};
    // The second count stays 1 for a one-dimensional array, so the product below holds for both
    // shapes.
    uint32_t n[2] = {0, 1};
    for (int d = 0; d < dims; ++d) {
        lb[d] = getI32();
        n[d] = getU32();
        // The upper bound must fit in int32_t: a lower bound of 2147483647 allows one element but
        // not two. An empty dimension passes. With both counts below 2^31, their product fits in
        // 64 bits.
        if (n[d] > uint32_t(std::numeric_limits<int32_t>::max()) ||
            int64_t(lb[d]) + int64_t(n[d]) - 1 > std::numeric_limits<int32_t>::max())
            throw ProtocolError("array bounds out of range");
    }
    const uint64_t total = uint64_t(n[0]) * uint64_t(n[1]);
    const VarType et = VarType(elemTag);
    const size_t es = elemSize(et);
    VBArray::Buffer buf;
    if (es) {
        if (total > remaining() / es) throw ProtocolError("truncated array");
        const char* p = block(size_t(total) * es);
        switch (et) {
        case VarType::Integer:
        case VarType::Boolean: buf = takeVector<int16_t>(p, size_t(total)); break;
        case VarType::Long: buf = takeVector<int32_t>(p, size_t(total)); break;
        case VarType::Single: buf = takeVector<float>(p, size_t(total)); break;
        case VarType::Byte: buf = takeVector<uint8_t>(p, size_t(total)); break;
        default: buf = takeVector<double>(p, size_t(total)); break;
        }
    } else if (et == VarType::String) {
        // Each string takes at least its 4-byte length, which limits what a false count can
        // reserve.
        if (total > remaining() / 4) throw ProtocolError("truncated array");
        std::vector<QString> v;
        v.reserve(size_t(total));
        for (uint64_t i = 0; i < total; ++i) v.push_back(getRawString());
        buf = std::move(v);
    } else {
        // Variants and records both arrive as tagged values, each at least one byte long.
        if (total > remaining()) throw ProtocolError("truncated array");
        std::vector<Variant> v;
        v.reserve(size_t(total));
        for (uint64_t i = 0; i < total; ++i) v.push_back(getVariant(depth + 1));
        buf = std::move(v);
    }
    return VBArray(et, dims, lb[0], int(n[0]), lb[1], int(n[1]), std::move(buf));
}

VRecord Reader::getRecordBody(int depth) {
    if (depth > kMaxDepth) throw ProtocolError("value nested too deeply");
    VRecord r;
    r.typeName = getRawString();
    const uint32_t n = getU32();
    // The smallest field is 5 bytes: an empty name's 4-byte length and a one-byte tag such as
    // Empty.
    if (n > remaining() / 5) throw ProtocolError("truncated record");
    r.names.reserve(n);
    r.fields.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        r.names.push_back(getRawString());
        r.fields.push_back(getVariant(depth + 1));
    }
    return r;
}

std::shared_ptr<void> Reader::getObject(const InterfaceInfo* info) {
    expect(kTagObject);
    const uint8_t side = getU8();
    if (side == 0) return {};
    const uint32_t id = getU32();
    if (!conn_) throw ProtocolError("object reference outside a connection");
    // The side byte is written from the sender's view: 1 is an object the sender exported, 2 is
    // one that lives on this side.
    if (side == 1) return conn_->importObject(id, info);
    if (side == 2) return conn_->localObject(id, info);
    throw ProtocolError("bad object reference");
}

}  // namespace Rpc
