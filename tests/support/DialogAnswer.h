// Answers a modal dialog a test opens, as a user would, with deadlines: a
// test that opens a dialog and waits for it never waits without end.
//
//   auto answer = kestrel::test::AnswerDialog<QMessageBox>([](QMessageBox* box) { ... });
//   Desktop::MsgBox(...);            // returns when the box is answered
//   QVERIFY(answer->Answered());
//
// Every 10 ms it looks for a visible top-level widget of the type; on the
// first it runs the action. When the dialog is still open a while later (the
// answer did not take, e.g. a nested warning box came up under load), it
// closes what opened on top and runs the action again. When no dialog
// appears within `appearWithin`, or one stays open `closeWithin` after it
// appeared, it rejects every open modal dialog so the test's wait returns,
// and reports TimedOut() with a message in the test log.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kestrel::test {

class DialogAnswer : public QObject {
public:
    DialogAnswer(const QMetaObject& type, std::function<void(QWidget*)> action, int appearWithinMs,
                 int closeWithinMs);

    bool Answered() const { return mAnswered; }   // the action ran and the dialog closed
    bool TimedOut() const { return mTimedOut; }
    bool Done() const { return mDone; }

private:
    void Poll();
    void Finish(bool timedOut);

    const QMetaObject& mType;
    std::function<void(QWidget*)> mAction;
    int mAppearWithinMs, mCloseWithinMs;
    QTimer mTimer;
    qint64 mStartMs = 0, mFoundMs = -1, mLastActionMs = 0;
    QPointer<QWidget> mDialog;
    bool mAnswered = false, mTimedOut = false, mDone = false;
};

// Rejects (or closes) every visible modal dialog and message box.
void CloseModalWidgets(QWidget* except = nullptr);

template <class T>
std::shared_ptr<DialogAnswer> AnswerDialog(std::function<void(T*)> action, int appearWithinMs = 10000,
                                           int closeWithinMs = 30000) {
    return std::make_shared<DialogAnswer>(
        T::staticMetaObject, [action](QWidget* w) { action(static_cast<T*>(w)); }, appearWithinMs,
        closeWithinMs);
}

// Ends a modal wait that nothing else ends: calls `end` once after `deadlineMs`
// unless the returned guard went out of scope first.
class ModalDeadline {
public:
    ModalDeadline(std::function<void()> end, int deadlineMs = 30000);
    ~ModalDeadline();
    bool Expired() const { return *mExpired; }

private:
    std::shared_ptr<bool> mExpired;
    QTimer* mTimer;
};

} // namespace kestrel::test
