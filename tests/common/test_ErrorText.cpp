// The "Error in <name>: <description>" convention and the raised error.
#include "common/ErrorText.h"
#include "TestPrint.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(ErrorText, ConventionAndChaining) {
    EXPECT_EQ(ErrorText::ErrorIn(QStringLiteral("CloseAPI_Err"), QStringLiteral("Overflow")),
              QStringLiteral("Error in CloseAPI_Err: Overflow"));
    // Chain changes e itself and hands it back, which is why the two joined calls show up in
    // e.Source(), while number and description stay as raised.
    VBError e = ErrorText::ObjectError(QStringLiteral("modOps.WriteBoolArr"), QStringLiteral("bad line"));
    e.Chain(QStringLiteral("SendDoutStack")).Chain(QStringLiteral("Pulse"));
    // vbObjectError is -2147221504, so this is vbObjectError plus 1.
    EXPECT_EQ(e.Number(), -2147221503);
    EXPECT_EQ(e.Source(), QStringLiteral("modOps.WriteBoolArr.SendDoutStack.Pulse"));
    EXPECT_EQ(ErrorText::ErrorIn(QStringLiteral("Run"), e), QStringLiteral("Error in Run: bad line"));
    const std::runtime_error plain("disk gone");
    EXPECT_EQ(ErrorText::ErrorIn(QStringLiteral("Save"), plain), QStringLiteral("Error in Save: disk gone"));
    try {
        throw VBError::Overflow(QStringLiteral("clsX"));
    } catch (...) {
        const VBError v = ErrorText::ToVBError(std::current_exception());
        EXPECT_EQ(v.Number(), 6);
        EXPECT_EQ(v.Source(), QStringLiteral("clsX"));
        // No exception is passed in, so the text comes from the one being handled; the call has to
        // stand inside the catch block.
        EXPECT_EQ(ErrorText::ErrorInCurrent(QStringLiteral("Calc")), QStringLiteral("Error in Calc: Overflow"));
    }
    try {
        throw 42;
    } catch (...) {
        // An int is neither a VBError nor a std::exception, so it gets the general number 440.
        EXPECT_EQ(ErrorText::ToVBError(std::current_exception()).Number(), 440);
    }
}

}  // namespace
