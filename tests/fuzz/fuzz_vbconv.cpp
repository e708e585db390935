// Val, the numeric text rules of CDbl, the date texts of CDate and the
// integer conversions, on any text: each gives a value or raises a VBError
// (type mismatch, overflow), never anything else.
#include "FuzzTarget.h"

#include "common/VBConv.h"
#include "common/VBError.h"

#include <cmath>

namespace {

void Init() {}

void Convert(const QString& s) {
    try {
        const double v = VB::Val(s);
        kestrel::fuzz::FuzzCheck(std::isfinite(v), "Val gave no finite number");
    } catch (const VBError& e) {
        kestrel::fuzz::FuzzCheck(e.Number() == 6, "Val raised other than an overflow");
    }
    try {
        const auto n = VB::ParseNumber(s);
        if (n) kestrel::fuzz::FuzzCheck(std::isfinite(*n), "ParseNumber gave no finite number");
    } catch (const VBError& e) {
        kestrel::fuzz::FuzzCheck(e.Number() == 6, "ParseNumber raised other than an overflow");
    }
    const auto d = VB::ParseDate(s);
    if (d) kestrel::fuzz::FuzzCheck(std::isfinite(*d), "ParseDate gave no finite date number");
    const Variant text(s);
    try { (void)VB::CDbl(text); } catch (const VBError&) {}
    try { (void)VB::CInt(text); } catch (const VBError&) {}
    try { (void)VB::CLng(text); } catch (const VBError&) {}
    try { (void)VB::CSng(text); } catch (const VBError&) {}
    try { (void)VB::CBool(text); } catch (const VBError&) {}
    try { (void)VB::CDate(text); } catch (const VBError&) {}
    try { (void)VB::IsNumeric(text); } catch (const VBError&) {}
}

void FuzzOne(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Convert(QString::fromUtf8(bytes));
    Convert(QString::fromLatin1(bytes));
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_vbconv, Init, FuzzOne)
