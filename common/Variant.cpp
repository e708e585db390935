// Structure of Variant and VBArray: construction, bounds, element access and
// equality. The conversion rules (CStr, CInt, ...) are in VariantConv.cpp.
#include "common/Variant.h"
#include "common/VBError.h"
#include "common/LargeVector.h"

#include <cmath>

// ---- dates ---------------------------------------------------------------

static const QDateTime kOAEpoch(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);

double DateToOA(const QDateTime& dt) {
    // Whole days from the epoch by calendar (no time-zone arithmetic), then the
    // time of day as a fraction. Negative dates keep the fraction positive in
    // magnitude as the automation runtime does.
    const qint64 days = QDate(1899, 12, 30).daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // For days before the epoch the fraction is subtracted: 1899-12-29 06:00 is day -1 with
    // fraction 0.25 and gives -1.25, not -0.75.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QDateTime OAToDate(double oa) {
    // Truncation toward zero, not floor, matches the form DateToOA writes: -1.25 splits into day
    // -1 and fraction 0.25, which is 06:00 on 1899-12-29.
    double days = std::trunc(oa);
    double frac = std::fabs(oa - days);
    // Most times of day have no exact binary fraction, so the product is rounded to the nearest
    // millisecond; truncating could lose one.
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    if (ms >= 86400000) { ms -= 86400000; days += (oa >= 0 ? 1 : -1); }
    QDate d = QDate(1899, 12, 30).addDays(qint64(days));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::LocalTime);
}

Variant Variant::Date(const QDateTime& dt) { return Variant(DateValue{DateToOA(dt)}); }

// ---- records ---------------------------------------------------------------

int VRecord::indexOf(const QString& name) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}
const Variant& VRecord::field(const QString& name) const {
    int i = indexOf(name);
    if (i < 0) throw VBError(438, typeName, QStringLiteral("Object doesn't support this property or method"));
    return fields[size_t(i)];
}
Variant& VRecord::field(const QString& name) {
    int i = indexOf(name);
    if (i < 0) throw VBError(438, typeName, QStringLiteral("Object doesn't support this property or method"));
    return fields[size_t(i)];
}
bool VRecord::operator==(const VRecord& o) const {
    // Stricter than indexOf: type and field names are compared with case, and the order of the
    // fields counts.
    return typeName == o.typeName && names == o.names && fields == o.fields;
}

// ---- Variant ---------------------------------------------------------------

Variant::Variant(const VBArray& a) : v_(std::make_shared<VBArray>(a)) {}
Variant::Variant(VBArray&& a) : v_(std::make_shared<VBArray>(std::move(a))) {}

VarType Variant::type() const {
    // The case numbers are positions in Variant::Storage, so reordering or inserting an
    // alternative there means changing this switch too.
    switch (v_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Boolean;
    case 3: return VarType::Integer;
    case 4: return VarType::Long;
    case 5: return VarType::Single;
    case 6: return VarType::Double;
    case 7: return VarType::Date;
    case 8: return VarType::String;
    case 9: return VarType::Byte;
    case 10: return VarType::Record;
    // An array reports the type of its elements, so a Long array and a single Long both give Long
    // here. Test isArray() first, or use VarTypeCode(), which gives 8192 + 3 = 8195 for the array.
    default: return std::get<std::shared_ptr<VBArray>>(v_)->elemType();
    }
}

int Variant::VarTypeCode() const {
    if (isArray()) return int(VarType::ArrayFlag) | int(array().elemType());
    return int(type());
}

const VBArray& Variant::array() const {
    if (!isArray()) throw VBError::TypeMismatch();
    return *std::get<std::shared_ptr<VBArray>>(v_);
}
VBArray& Variant::array() {
    if (!isArray()) throw VBError::TypeMismatch();
    auto& p = std::get<std::shared_ptr<VBArray>>(v_);
    // Copies of a Variant share one array until one of them asks for write access. The check runs
    // only in this call, so after copying the Variant call array() again; a reference kept from
    // before would write into both.
    if (p.use_count() > 1) p = std::make_shared<VBArray>(*p);   // value semantics: copy on write
    return *p;
}
const VRecord& Variant::record() const {
    if (!isRecord()) throw VBError::TypeMismatch();
    return *std::get<std::shared_ptr<VRecord>>(v_);
}
VRecord& Variant::record() {
    if (!isRecord()) throw VBError::TypeMismatch();
    auto& p = std::get<std::shared_ptr<VRecord>>(v_);
    // The same copy on write as in array(), for records.
    if (p.use_count() > 1) p = std::make_shared<VRecord>(*p);
    return *p;
}

bool Variant::operator==(const Variant& o) const {
    // Different storage kinds are unequal even when the values agree: Integer 1 is not equal to
    // Long 1. Two Nulls, however, compare equal here.
    if (v_.index() != o.v_.index()) return false;
    // Arrays and records are compared by content, because comparing the shared pointers would only
    // tell whether both are the same object.
    if (isArray()) return array() == o.array();
    if (isRecord()) return record() == o.record();
    return v_ == o.v_;
}

// ---- VBArray ---------------------------------------------------------------

VBArray::VBArray(VarType elem, int lb, int ub) : elem_(elem), dims_(1) {
    lb_[0] = lb;
    // Bounds 1..3 give 3 elements, and an upper bound below lb gives none. The counts must be set
    // before allocate(), which takes its size from them.
    n_[0] = std::max(0, ub - lb + 1);
    n_[1] = 1;
    allocate();
}

VBArray::VBArray(VarType elem, int lb1, int ub1, int lb2, int ub2) : elem_(elem), dims_(2) {
    lb_[0] = lb1;
    lb_[1] = lb2;
    n_[0] = std::max(0, ub1 - lb1 + 1);
    n_[1] = std::max(0, ub2 - lb2 + 1);
    allocate();
}

VBArray::VBArray(VarType elem, int dims, int lb1, int count1, int lb2, int count2, Buffer&& buf)
    : elem_(elem), dims_(dims == 2 ? 2 : 1) {
    lb_[0] = lb1;
    lb_[1] = dims_ == 2 ? lb2 : 0;
    n_[0] = 0;
    n_[1] = 1;
    allocate();   // empty: normalises elem_ and selects the buffer kind
    n_[0] = std::max(0, count1);
    n_[1] = dims_ == 2 ? std::max(0, count2) : 1;
    // The empty buffer made by allocate() shows which vector kind elem needs; a Date array, for
    // example, takes only a vector of double. Kind and size are both checked before the move, so
    // on an error the caller's buffer is untouched.
    if (buf.index() != buf_.index()) throw VBError::TypeMismatch();
    const size_t n = size();
    const size_t have = std::visit([](const auto& v) { return v.size(); }, buf);
    if (have != n) throw VBError::TypeMismatch();
    buf_ = std::move(buf);
}

// Makes a fresh buffer of size() elements. Integer and Boolean share one vector kind, as do Double
// and Date, so only elem_ tells them apart afterwards.
void VBArray::allocate() {
    const size_t n = size();
    switch (elem_) {
    case VarType::Integer:
    case VarType::Boolean: buf_ = std::vector<int16_t>(n); break;
    case VarType::Long: buf_ = std::vector<int32_t>(n); break;
    case VarType::Single: buf_ = Large::Zeroed<float>(n); break;   // the captures' tables
    case VarType::Double:
    case VarType::Date: buf_ = std::vector<double>(n); break;
    case VarType::String: buf_ = std::vector<QString>(n); break;
    case VarType::Byte: buf_ = std::vector<uint8_t>(n); break;
    // Kinds without a buffer of their own, such as Currency or Object, become Variant arrays, so
    // elemType() can differ from the type that was asked for. Record keeps its type but also
    // stores Variants.
    default: elem_ = (elem_ == VarType::Record ? VarType::Record : VarType::Variant);
             buf_ = std::vector<Variant>(n); break;
    }
}

int VBArray::LBound(int dim) const {
    if (dim < 1 || dim > dims_) throw VBError::SubscriptOutOfRange();
    return lb_[dim - 1];
}
int VBArray::UBound(int dim) const {
    if (dim < 1 || dim > dims_) throw VBError::SubscriptOutOfRange();
    // An empty array gives its lower bound minus 1, so a loop from LBound to UBound runs zero
    // times.
    return lb_[dim - 1] + n_[dim - 1] - 1;
}
int VBArray::count(int dim) const {
    if (dim < 1 || dim > dims_) throw VBError::SubscriptOutOfRange();
    return n_[dim - 1];
}

// Keeps the throw out of offset(), which is inlined into loops.
void VBArray::OutOfRange() { throw VBError::SubscriptOutOfRange(); }

// Builds a new array of the same element type and replaces this one, so the number of dimensions
// may change as well.
void VBArray::ReDim(int lb, int ub) { *this = VBArray(elem_, lb, ub); }
void VBArray::ReDim(int lb1, int ub1, int lb2, int ub2) { *this = VBArray(elem_, lb1, ub1, lb2, ub2); }

void VBArray::ReDimPreserve(int lb, int ub) {
    if (dims_ != 1 || lb != lb_[0]) throw VBError::SubscriptOutOfRange();
    const size_t n = size_t(std::max(0, ub - lb + 1));
    // The leading elements stay, surplus ones are dropped and added ones start at zero, empty text
    // or Empty.
    std::visit([n](auto& v) { v.resize(n); }, buf_);
    n_[0] = int(n);
}

void VBArray::ReDimPreserve(int lb1, int ub1, int lb2, int ub2) {
    // Only the last dimension may change; column-major storage makes that a resize.
    if (dims_ != 2 || lb1 != lb_[0] || ub1 != UBound(1) || lb2 != lb_[1])
        throw VBError::SubscriptOutOfRange();
    const int n2 = std::max(0, ub2 - lb2 + 1);
    // An element lies at a + b * n_[0], so it keeps its place as long as the first count stays the
    // same. Growing 2 x 3 to 2 x 4 only appends elements 6 and 7.
    const size_t n = size_t(n_[0]) * size_t(n2);
    std::visit([n](auto& v) { v.resize(n); }, buf_);
    n_[1] = n2;
}

// There is no range check here: k must be below size(). get() obtains a checked k from offset().
Variant VBArray::getLinear(size_t k) const {
    switch (elem_) {
    case VarType::Boolean: return Variant(vec<int16_t>()[k] != 0);
    case VarType::Integer: return Variant(vec<int16_t>()[k]);
    case VarType::Long: return Variant(int(vec<int32_t>()[k]));
    case VarType::Single: return Variant(vec<float>()[k]);
    case VarType::Double: return Variant(vec<double>()[k]);
    // Wrapped as a Date, since the stored double alone would come back as a Double.
    case VarType::Date: return Variant::Date(vec<double>()[k]);
    case VarType::String: return Variant(vec<QString>()[k]);
    case VarType::Byte: return Variant(vec<uint8_t>()[k]);
    default: return vec<Variant>()[k];
    }
}

// The value is converted before the element is written, so a failed conversion leaves the old
// element in place. Like getLinear, it expects k below size().
void VBArray::setLinear(size_t k, const Variant& v) {
    switch (elem_) {
    // True is stored as -1, VB's value for it; getLinear takes any nonzero number as True.
    case VarType::Boolean: vec<int16_t>()[k] = v.toBool() ? -1 : 0; break;
    case VarType::Integer: vec<int16_t>()[k] = v.toInteger(); break;
    case VarType::Long: vec<int32_t>()[k] = v.toLong(); break;
    case VarType::Single: vec<float>()[k] = v.toSingle(); break;
    case VarType::Double: vec<double>()[k] = v.toDouble(); break;
    case VarType::Date: vec<double>()[k] = v.toDateNumber(); break;
    case VarType::String: vec<QString>()[k] = v.toString(); break;
    case VarType::Byte: {
        // Goes through Long so that the range can be checked before narrowing: 256 raises an
        // overflow instead of being stored as 0.
        const int32_t x = v.toLong();
        if (x < 0 || x > 255) throw VBError::Overflow();
        vec<uint8_t>()[k] = uint8_t(x);
        break;
    }
    default: vec<Variant>()[k] = v; break;
    }
}

// offset() also checks the number of dimensions, so a single index into a two-dimensional array
// raises error 9.
Variant VBArray::get(int i) const { return getLinear(offset(i)); }
Variant VBArray::get(int i, int j) const { return getLinear(offset(i, j)); }
void VBArray::set(int i, const Variant& v) { setLinear(offset(i), v); }
void VBArray::set(int i, int j, const Variant& v) { setLinear(offset(i, j), v); }

bool VBArray::operator==(const VBArray& o) const {
    // Bounds are part of the value: 0..2 and 1..3 with the same contents are not equal.
    if (elem_ != o.elem_ || dims_ != o.dims_ || lb_[0] != o.lb_[0] || n_[0] != o.n_[0]) return false;
    if (dims_ == 2 && (lb_[1] != o.lb_[1] || n_[1] != o.n_[1])) return false;
    return buf_ == o.buf_;
}
