// The object served by the RPC test server (and used in-process by the tests).
#pragma once

#include "tests/interface/generated/clsRpcTest.h"

class QTimer;

// AnnounceLater and AskLater hold a weak pointer to the object in their timers, so it must be
// owned by a shared_ptr; otherwise that pointer is empty and the timer does nothing.
class clsRpcTest : public _clsRpcTest, public std::enable_shared_from_this<clsRpcTest> {
public:
    clsRpcTest();
    ~clsRpcTest() override;

    int32_t Echo(int32_t x) override { return x; }
    void AppendText(QString& text, const QString& suffix) override { text += suffix; }
    Variant RoundTrip(const Variant& v) override { return v; }
    VBArray EchoArray(const VBArray& data) override { return data; }
    double SumArray(const VBArray& data) override;
    void Scale(VBArray& data, double factor) override;
    ::RpcTestRec EchoRecord(::RpcTestRec& rec) override;
    ::RpcTestKind EchoKind(::RpcTestKind k, ::RpcTestKind& out_) override { out_ = k; return k; }
    bool EchoScalars(bool& b, int16_t& i, int32_t& l, float& s, double& d, DateValue& dt, uint8_t& by) override;
    void RaiseError(int32_t number, const QString& source, const QString& description) override;
    void ThrowStd(const QString& what) override;
    int16_t RunProgress(int16_t count) override;
    int32_t RunProgressFor(int32_t ms, int32_t everyMs) override;
    int16_t FireNested(int16_t depth) override;
    void Announce(const QString& msg) override { RaiseUserMsg(msg); }
    void AnnounceLater(const QString& msg, int32_t ms) override;
    Variant Value() override { return mValue; }
    // Stores the value before changing the caller's copy: for "abc" Value gives "abc", while the
    // caller's argument becomes "abc (stored)". A value that is not a string comes back unchanged.
    void let_Value(Variant& value) override;
    // Valid indexes are 0 to 3; this and let_Item raise a subscript error for others.
    QString Item(int16_t index) override;
    void let_Item(int16_t index, const QString& value) override;
    std::shared_ptr<_clsRpcTest> Child() override;
    // Compares addresses, so a null argument gives false.
    bool SameObject(std::shared_ptr<_clsRpcTest> other) override { return other.get() == this; }
    int32_t ProcessId() override;
    bool Block(int32_t ms) override;
    void StartTickWait(int32_t ms) override;
    int16_t TickState() override { return mTickState; }
    int32_t SinkCount() override { return int32_t(ConnectedSinks()); }
    // Clears mAsked at once, so AskResult is empty until the event has been answered.
    void AskLater(int32_t ms) override;
    Variant AskResult() override { return mAsked; }
    QString DefaultArgs(int32_t a, const QString& s) override { return QString::number(a) + s; }

private:
    Variant mValue;
    Variant mAsked;   // what the last AskLater's question came back with
    QString mItems[4];
    std::shared_ptr<clsRpcTest> mChild;
    // Made by the first StartTickWait and deleted by the destructor, which also ends its
    // connection to the lambda that holds a bare this.
    QTimer* mTicker = nullptr;
    int mTickMs = 0;
    int16_t mTickState = 0;   // 0 idle, 1 waiting inside the tick, 2 done
    bool mIsRoot;   // the first instance of the process (the server's root)
};
