#include "tests/interface/clsRpcTest.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace {
int gInstances = 0;
}

clsRpcTest::clsRpcTest() : mIsRoot(gInstances++ == 0) {}

clsRpcTest::~clsRpcTest() {
    delete mTicker;
    // The test server's root leaves a mark when its destruction runs.
    const QByteArray mark = qgetenv("RPC_TEST_MARKER");
    if (!mark.isEmpty() && mIsRoot) {
        QFile f(QString::fromLocal8Bit(mark));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write("root destroyed\n");
    }
}

double clsRpcTest::SumArray(const VBArray& data) {
    double s = 0;
    for (double x : data.vec<double>()) s += x;
    return s;
}

void clsRpcTest::Scale(VBArray& data, double factor) {
    for (double& x : data.vec<double>()) x *= factor;
}

RpcTestRec clsRpcTest::EchoRecord(RpcTestRec& rec) {
    RpcTestRec copy = rec;
    rec.Code += QStringLiteral("!");
    return copy;
}

bool clsRpcTest::EchoScalars(bool& b, int16_t& i, int32_t& l, float& s, double& d, DateValue& dt, uint8_t& by) {
    b = !b;
    i = int16_t(i + 1);
    l = l + 1;
    s = s * 2;
    d = d * 2;
    dt.oa += 1;
    by = uint8_t(by + 1);
    return b;
}

void clsRpcTest::RaiseError(int32_t number, const QString& source, const QString& description) {
    throw VBError(number, source, description);
}

void clsRpcTest::ThrowStd(const QString& what) { throw std::runtime_error(what.toStdString()); }

int16_t clsRpcTest::RunProgress(int16_t count) {
    for (int16_t k = 1; k <= count; ++k) {
        Variant info(VBArray::Variants(1, 2));
        info.array().set(1, Variant(k));
        info.array().set(2, Variant(QStringLiteral("step")));
        bool bCancel = false;
        RaiseProgress(info, bCancel);
        if (bCancel) return k;
    }
    return count;
}

// A computation that does not yield for `ms` milliseconds and raises a
// Progress event every `everyMs`; returns how many it raised.
int32_t clsRpcTest::RunProgressFor(int32_t ms, int32_t everyMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int32_t k = 0;
    while (std::chrono::steady_clock::now() < end) {
        ::usleep(useconds_t(std::max(1, everyMs)) * 1000);
        Variant info(VBArray::Variants(1, 2));
        info.array().set(1, Variant(++k));
        info.array().set(2, Variant(QStringLiteral("step")));
        bool bCancel = false;
        RaiseProgress(info, bCancel);
        if (bCancel) break;
    }
    return k;
}

int16_t clsRpcTest::FireNested(int16_t depth) {
    RaiseNested(depth);   // a handler may call FireNested(depth - 1) from inside
    return depth;
}

void clsRpcTest::let_Value(Variant& value) {
    mValue = value;
    if (value.isString()) value = Variant(value.toString() + QStringLiteral(" (stored)"));
}

QString clsRpcTest::Item(int16_t index) {
    if (index < 0 || index > 3) throw VBError::SubscriptOutOfRange(QStringLiteral("clsRpcTest.Item"));
    return mItems[index];
}

void clsRpcTest::let_Item(int16_t index, const QString& value) {
    if (index < 0 || index > 3) throw VBError::SubscriptOutOfRange(QStringLiteral("clsRpcTest.Item"));
    mItems[index] = value;
}

std::shared_ptr<_clsRpcTest> clsRpcTest::Child() {
    if (!mChild) mChild = std::make_shared<clsRpcTest>();
    return mChild;
}

int32_t clsRpcTest::ProcessId() { return int32_t(::getpid()); }

bool clsRpcTest::Block(int32_t ms) {
    ::usleep(useconds_t(ms) * 1000);
    return true;
}

// Arms a one-shot timer whose tick waits in a nested event loop, as a task
// of the server does in its Wait; client calls are served meanwhile.
void clsRpcTest::StartTickWait(int32_t ms) {
    if (!mTicker) {
        mTicker = new QTimer();
        mTicker->setSingleShot(true);
        QObject::connect(mTicker, &QTimer::timeout, [this]() {
            mTickState = 1;
            QEventLoop loop;
            QTimer::singleShot(mTickMs, &loop, &QEventLoop::quit);
            loop.exec();
            mTickState = 2;
        });
    }
    mTickMs = ms;
    mTickState = 0;
    mTicker->start(1);
}

// Raises UserMsg from a timer after the call has returned: the client gets it
// while idle in its event loop.
void clsRpcTest::AnnounceLater(const QString& msg, int32_t ms) {
    std::weak_ptr<clsRpcTest> weak = weak_from_this();
    QTimer::singleShot(ms, [weak, msg]() {
        if (auto self = weak.lock()) self->RaiseUserMsg(msg);
    });
}

// From a timer after the call has returned (as an engine's tick does): asks
// the sinks through Progress's by-reference arguments and keeps what came
// back: (1) updateInfo(1), (2) bCancel, (3) Value as it stood after the event
// (the client may set it while the server waits for the event's reply).
void clsRpcTest::AskLater(int32_t ms) {
    std::weak_ptr<clsRpcTest> weak = weak_from_this();
    mAsked = Variant();
    QTimer::singleShot(ms, [weak]() {
        auto self = weak.lock();
        if (!self) return;
        self->mValue = Variant();
        Variant info(VBArray::Variants(1, 1));
        info.array().set(1, Variant(int32_t(7)));
        bool bCancel = false;
        self->RaiseProgress(info, bCancel);
        VBArray r = VBArray::Variants(1, 3);
        r.set(1, info.isArray() ? info.array().get(1) : Variant());
        r.set(2, Variant(bCancel));
        r.set(3, self->mValue);
        self->mAsked = Variant(r);
    });
}
