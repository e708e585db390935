// Variant and bounded arrays with the semantics of the values that cross
// between Quorvane and Emberline: Empty, Null, Boolean, Integer, Long, Single,
// Double, Date, String, Byte, records, and arrays of one or two dimensions with
// their own lower bounds (also arrays of variants holding arrays).
//
// Arrays are stored column-major (first index fastest), as the automation
// runtime lays them out, in one typed contiguous buffer, so arrays of numbers
// can be moved and sent as packed binary.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

// The VarType codes of the automation runtime.
enum class VarType : uint16_t {
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Object = 9,
    Error = 10,
    Boolean = 11,
    Variant = 12,
    Byte = 17,
    Record = 36,
    ArrayFlag = 8192,
};

class Variant;
class VBArray;

// A record of the type library (ListData, PulseData, ...): its type name and
// its fields in declaration order. Generated record structs convert to and
// from this form.
struct VRecord {
    QString typeName;
    std::vector<QString> names;
    std::vector<Variant> fields;

    int indexOf(const QString& name) const;
    const Variant& field(const QString& name) const;   // throws when missing
    Variant& field(const QString& name);                // throws when missing
    bool operator==(const VRecord& o) const;
};

struct NullValue {
    bool operator==(const NullValue&) const { return true; }
};
struct EmptyValue {
    bool operator==(const EmptyValue&) const { return true; }
};
// A Date is carried as the automation date number: days since 1899-12-30,
// the fraction being the time of day.
struct DateValue {
    double oa = 0.0;
    bool operator==(const DateValue& o) const { return oa == o.oa; }
};

class Variant {
public:
    using Storage = std::variant<EmptyValue, NullValue, bool, int16_t, int32_t, float, double,
                                 DateValue, QString, uint8_t, std::shared_ptr<VRecord>,
                                 std::shared_ptr<VBArray>>;

    Variant() = default;
    Variant(bool b) : v_(b) {}
    Variant(int16_t i) : v_(i) {}
    Variant(int i) : v_(int32_t(i)) {}
    Variant(long i) : v_(int32_t(i)) {}
    Variant(float f) : v_(f) {}
    Variant(double d) : v_(d) {}
    Variant(uint8_t b) : v_(b) {}
    Variant(const QString& s) : v_(s) {}
    Variant(QString&& s) : v_(std::move(s)) {}
    Variant(const char* s) : v_(QString::fromUtf8(s)) {}
    Variant(const DateValue& d) : v_(d) {}
    Variant(const VRecord& r) : v_(std::make_shared<VRecord>(r)) {}
    Variant(VRecord&& r) : v_(std::make_shared<VRecord>(std::move(r))) {}
    Variant(const VBArray& a);
    Variant(VBArray&& a);
    Variant(std::shared_ptr<VBArray> a) : v_(std::move(a)) {}

    static Variant Null() { Variant v; v.v_ = NullValue{}; return v; }
    static Variant Integer(int16_t i) { return Variant(i); }
    static Variant Long(int32_t i) { return Variant(int(i)); }
    static Variant Date(double oa) { return Variant(DateValue{oa}); }
    static Variant Date(const QDateTime& dt);

    VarType type() const;                 // the element kind; ArrayFlag not included
    int VarTypeCode() const;              // VB's VarType(): array flag | element type
    QString TypeName() const;             // VB's TypeName()
    bool isEmpty() const { return std::holds_alternative<EmptyValue>(v_); }
    bool isNull() const { return std::holds_alternative<NullValue>(v_); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<VBArray>>(v_); }
    bool isRecord() const { return std::holds_alternative<std::shared_ptr<VRecord>>(v_); }
    bool isString() const { return std::holds_alternative<QString>(v_); }
    bool isNumeric() const;               // VB's IsNumeric()

    // Raw access without conversion (throws std::bad_variant_access on a mismatch).
    template <class T> const T& get() const { return std::get<T>(v_); }
    template <class T> T& get() { return std::get<T>(v_); }
    const Storage& storage() const { return v_; }

    const VBArray& array() const;         // throws VBError 13 (type mismatch) if not an array
    VBArray& array();
    const VRecord& record() const;
    VRecord& record();

    // Conversions with the rules of CBool/CInt/CLng/CSng/CDbl/CStr/CDate;
    // they raise VBError (13 type mismatch, 6 overflow, 94 invalid use of Null).
    bool toBool() const;
    int16_t toInteger() const;
    int32_t toLong() const;
    float toSingle() const;
    double toDouble() const;
    QString toString() const;
    QDateTime toDateTime() const;
    double toDateNumber() const;

    // Deep equality (arrays and records element by element; type must match).
    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    Storage v_;
};

// A bounded array of one or two dimensions with its own lower bounds.
class VBArray {
public:
    using Buffer = std::variant<std::vector<int16_t>, std::vector<int32_t>, std::vector<float>,
                                std::vector<double>, std::vector<QString>, std::vector<uint8_t>,
                                std::vector<Variant>>;

    VBArray() : VBArray(VarType::Variant, 0, -1) {}
    // One dimension, lb..ub (ub = lb-1 gives an empty array).
    VBArray(VarType elem, int lb, int ub);
    // Two dimensions lb1..ub1, lb2..ub2.
    VBArray(VarType elem, int lb1, int ub1, int lb2, int ub2);

    // Adopts a filled buffer of count1 * count2 elements whose kind matches
    // elem (used by the RPC codec to avoid an extra pass over large arrays).
    // Throws VBError 13 when the buffer does not fit.
    VBArray(VarType elem, int dims, int lb1, int count1, int lb2, int count2, Buffer&& buf);

    static VBArray Doubles(int lb, int ub) { return VBArray(VarType::Double, lb, ub); }
    static VBArray Singles(int lb, int ub) { return VBArray(VarType::Single, lb, ub); }
    static VBArray Variants(int lb, int ub) { return VBArray(VarType::Variant, lb, ub); }
    static VBArray Strings(int lb, int ub) { return VBArray(VarType::String, lb, ub); }
    template <class T> static VBArray From(VarType elem, int lb, const std::vector<T>& v);

    VarType elemType() const { return elem_; }
    int dims() const { return dims_; }
    int LBound(int dim = 1) const;
    int UBound(int dim = 1) const;
    int count(int dim = 1) const;
    size_t size() const { return size_t(n_[0]) * size_t(dims_ == 2 ? n_[1] : 1); }

    // ReDim (contents cleared) and ReDim Preserve (last dimension may change).
    void ReDim(int lb, int ub);
    void ReDim(int lb1, int ub1, int lb2, int ub2);
    void ReDimPreserve(int lb, int ub);
    void ReDimPreserve(int lb1, int ub1, int lb2, int ub2);

    // Linear offset of an element; raises VBError 9 (subscript out of range).
    // Inline: the engines' loops index tables element by element.
    size_t offset(int i) const {
        const long k = long(i) - lb_[0];
        if (dims_ != 1 || k < 0 || k >= n_[0]) OutOfRange();
        return size_t(k);
    }
    size_t offset(int i, int j) const {
        const long a = long(i) - lb_[0], b = long(j) - lb_[1];
        if (dims_ != 2 || a < 0 || a >= n_[0] || b < 0 || b >= n_[1]) OutOfRange();
        return size_t(a) + size_t(b) * size_t(n_[0]);
    }

    // Typed element access; T must match the storage (int16_t for Integer and
    // Boolean, int32_t Long, float Single, double Double and Date, QString,
    // uint8_t Byte, Variant for Variant and Record arrays).
    template <class T> T& at(int i) { return data<T>()[offset(i)]; }
    template <class T> const T& at(int i) const { return data<T>()[offset(i)]; }
    template <class T> T& at(int i, int j) { return data<T>()[offset(i, j)]; }
    template <class T> const T& at(int i, int j) const { return data<T>()[offset(i, j)]; }
    template <class T> T* data() { return std::get<std::vector<T>>(buf_).data(); }
    template <class T> const T* data() const { return std::get<std::vector<T>>(buf_).data(); }
    template <class T> std::vector<T>& vec() { return std::get<std::vector<T>>(buf_); }
    template <class T> const std::vector<T>& vec() const { return std::get<std::vector<T>>(buf_); }
    const Buffer& buffer() const { return buf_; }
    Buffer& buffer() { return buf_; }

    // Element access through Variant, converting to the element type on set.
    Variant get(int i) const;
    Variant get(int i, int j) const;
    void set(int i, const Variant& v);
    void set(int i, int j, const Variant& v);
    Variant getLinear(size_t k) const;
    void setLinear(size_t k, const Variant& v);

    bool operator==(const VBArray& o) const;

private:
    void allocate();
    [[noreturn]] static void OutOfRange();
    VarType elem_ = VarType::Variant;
    int dims_ = 1;
    int lb_[2] = {0, 0};
    int n_[2] = {0, 1};
    Buffer buf_;
};

template <class T>
VBArray VBArray::From(VarType elem, int lb, const std::vector<T>& v) {
    VBArray a(elem, lb, lb + int(v.size()) - 1);
    a.vec<T>() = v;
    return a;
}

// Automation date numbers.
double DateToOA(const QDateTime& dt);
QDateTime OAToDate(double oa);
