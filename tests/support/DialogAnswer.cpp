/*
 * Drives a modal dialog from a timer, which keeps firing because the dialog's own event loop
 * serves it while the test's call is blocked. Poll first searches for the dialog and then watches
 * it until it closes, with mFoundMs below zero marking the search; Finish ends both phases.
 * ModalDeadline is independent of this and only limits how long a wait may last.
 */
#include "DialogAnswer.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QMessageBox>
#include <QtGlobal>

namespace kestrel::test {

namespace {

constexpr int kPollMs = 10;
constexpr int kRetryMs = 1000;

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

void CloseModalWidgets(QWidget* except) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == except || !w->isVisible() || !w->isModal()) continue;
        // Rejecting ends a dialog's exec() with the Rejected result, so the blocked caller gets
        // control back.
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else w->close();
    }
}

// The type is kept as a reference, so the meta-object must outlive this object; a class's
// staticMetaObject does.
DialogAnswer::DialogAnswer(const QMetaObject& type, std::function<void(QWidget*)> action, int appearWithinMs,
                           int closeWithinMs)
    : mType(type), mAction(std::move(action)), mAppearWithinMs(appearWithinMs), mCloseWithinMs(closeWithinMs) {
    mStartMs = NowMs();
    mTimer.setInterval(kPollMs);
    QObject::connect(&mTimer, &QTimer::timeout, this, [this] { Poll(); });
    mTimer.start();
}

void DialogAnswer::Finish(bool timedOut) {
    mTimer.stop();
    mDone = true;
    mTimedOut = timedOut;
    mAnswered = !timedOut;
}

void DialogAnswer::Poll() {
    const qint64 now = NowMs();
    if (mFoundMs < 0) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->metaObject()->inherits(&mType)) {
                mDialog = w;
                // Both times date from before the action, so a slow action uses up part of the
                // closing deadline.
                mFoundMs = mLastActionMs = now;
                mAction(w);
                return;
            }
        }
        if (now - mStartMs > mAppearWithinMs) {
            qWarning("No %s appeared within %d ms", mType.className(), mAppearWithinMs);
            Finish(true);
        }
        return;
    }
    // The QPointer turns null when the dialog is deleted, so a destroyed dialog counts as closed
    // just like a hidden one.
    if (!mDialog || !mDialog->isVisible()) {
        Finish(false);
        return;
    }
    if (now - mFoundMs > mCloseWithinMs) {
        qWarning("%s still open %d ms after it was answered: closed", mType.className(), mCloseWithinMs);
        CloseModalWidgets();
        Finish(true);
        return;
    }
    if (now - mLastActionMs > kRetryMs) {
        // A warning box the dialog opened on top of itself goes first.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != mDialog && w->isVisible() && qobject_cast<QMessageBox*>(w)) qobject_cast<QMessageBox*>(w)->reject();
        mLastActionMs = now;
        // The action can run about once a second until the dialog closes, so it must tolerate
        // being repeated on the same dialog.
        mAction(mDialog);
    }
}

ModalDeadline::ModalDeadline(std::function<void()> end, int deadlineMs)
    : mExpired(std::make_shared<bool>(false)), mTimer(new QTimer) {
    mTimer->setSingleShot(true);
    auto expired = mExpired;
    // The callback holds its own share of the flag and does not touch the guard. The flag is set
    // before end() runs, so code woken by it already sees Expired() as true.
    QObject::connect(mTimer, &QTimer::timeout, [expired, end] {
        *expired = true;
        qWarning("A modal wait ran past its %s deadline: ended", "test");
        end();
    });
    mTimer->start(deadlineMs);
}

// Deleting the timer drops its connection, so the end function cannot start once the guard is
// gone.
ModalDeadline::~ModalDeadline() {
    mTimer->stop();
    delete mTimer;
}

} // namespace kestrel::test
