// Variant kinds, TypeName and conversions through the Variant members.
#include "common/Variant.h"
#include "common/VBError.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

namespace {

// The kind follows the C++ type of the argument: int16_t gives Integer, int gives Long. A date is
// held as a plain double, so it needs the Date factory to be told from a Double.
TEST(Variant, TypeNames) {
    EXPECT_EQ(Variant().TypeName(), QStringLiteral("Empty"));
    EXPECT_EQ(Variant::Null().TypeName(), QStringLiteral("Null"));
    EXPECT_EQ(Variant(true).TypeName(), QStringLiteral("Boolean"));
    EXPECT_EQ(Variant(int16_t(1)).TypeName(), QStringLiteral("Integer"));
    EXPECT_EQ(Variant(1).TypeName(), QStringLiteral("Long"));
    EXPECT_EQ(Variant(1.0f).TypeName(), QStringLiteral("Single"));
    EXPECT_EQ(Variant(1.0).TypeName(), QStringLiteral("Double"));
    EXPECT_EQ(Variant::Date(1.0).TypeName(), QStringLiteral("Date"));
    EXPECT_EQ(Variant("x").TypeName(), QStringLiteral("String"));
    EXPECT_EQ(Variant(VBArray::Doubles(0, 1)).TypeName(), QStringLiteral("Double()"));
    EXPECT_EQ(Variant(VBArray::Variants(0, 1)).TypeName(), QStringLiteral("Variant()"));
    // A record reports its own type name rather than a general one.
    VRecord r{QStringLiteral("PulseData"), {QStringLiteral("Amps")}, {Variant(1.5)}};
    EXPECT_EQ(Variant(r).TypeName(), QStringLiteral("PulseData"));
}

TEST(Variant, MembersApplyTheVbConversions) {
    EXPECT_EQ(Variant(0.1f).toString(), QStringLiteral("0.1"));
    EXPECT_EQ(Variant(1e16).toString(), QStringLiteral("1E+16"));
    // Conversion to an integer rounds a half to the even neighbour: 2.5 gives 2, and 3.5 in the
    // array test below gives 4.
    EXPECT_EQ(Variant(2.5).toInteger(), 2);
    EXPECT_EQ(Variant(QStringLiteral("True")).toBool(), true);
    EXPECT_EQ(Variant(QStringLiteral("1.25")).toDouble(), 1.25);
    EXPECT_TRUE(Variant(QStringLiteral("-4")).isNumeric());
    EXPECT_FALSE(Variant(QStringLiteral("four")).isNumeric());
    EXPECT_THROW(Variant::Null().toString(), VBError);
}

TEST(Variant, ArraysConvertOnSetAndKeepBounds) {
    VBArray a(VarType::Integer, -2, 2);
    a.set(-2, Variant(3.5));
    EXPECT_EQ(a.at<int16_t>(-2), 4);
    // An Integer element holds 16 bits, at most 32767, so a million must throw rather than wrap.
    EXPECT_THROW(a.set(0, Variant(1e6)), VBError);
    // Bounds come in pairs, here 1 to 2 and 0 to 3; LBound and UBound number the dimensions from
    // 1.
    VBArray b(VarType::Double, 1, 2, 0, 3);
    b.set(2, 3, Variant(QStringLiteral("7.5")));
    EXPECT_EQ(b.get(2, 3).toDouble(), 7.5);
    EXPECT_EQ(b.LBound(2), 0);
    EXPECT_EQ(b.UBound(1), 2);
    VBArray outer = VBArray::Variants(0, 1);
    outer.set(1, Variant(b));
    EXPECT_EQ(outer.get(1).array().get(2, 3).toDouble(), 7.5);
}

}  // namespace
