#include "ui/forms/FormMsgBox.h"

#include "platform/desktop/Desktop.h"
#include "ui/forms/FormRuntime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace FormMsgBox {

namespace {

QMessageBox::StandardButton StandardOf(int answer) {
    switch (answer) {
    case Desktop::vbOK: return QMessageBox::Ok;
    case Desktop::vbCancel: return QMessageBox::Cancel;
    case Desktop::vbAbort: return QMessageBox::Abort;
    case Desktop::vbRetry: return QMessageBox::Retry;
    case Desktop::vbIgnore: return QMessageBox::Ignore;
    case Desktop::vbYes: return QMessageBox::Yes;
    case Desktop::vbNo: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconFor(int buttons) {
    switch (Desktop::IconOf(buttons)) {
    case Desktop::vbCritical: return QMessageBox::Critical;
    case Desktop::vbQuestion: return QMessageBox::Question;
    case Desktop::vbExclamation: return QMessageBox::Warning;
    case Desktop::vbInformation: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

int Show(const QString& prompt, int buttons, const QString& title) {
    const QList<int> answers = Desktop::ButtonResults(buttons);
    const int defaultAnswer = Desktop::DefaultResult(buttons);
    // The box stands over the program's active form and gives it the
    // activation back, also when the window system has not yet brought that
    // form forward (a box its activation shows): the form stays in front
    // with the focus, never the page the program has left.
    QPointer<QWidget> owner = FormRuntime::Instance().FrontWindow();

    QPointer<QMessageBox> box =
        new QMessageBox(IconFor(buttons), title.isEmpty() ? QApplication::applicationName() : title, prompt,
                        QMessageBox::NoButton, owner.data());
    box->setProperty(kMessageBoxProperty, true);
    box->setObjectName(QStringLiteral("MsgBox"));
    box->setWindowModality(Qt::ApplicationModal);
    QHash<QAbstractButton*, int> answerOf;
    for (int answer : answers) {
        QAbstractButton* b = box->addButton(StandardOf(answer));
        answerOf.insert(b, answer);
        if (answer == defaultAnswer) box->setDefaultButton(static_cast<QPushButton*>(b));
    }
    const int escapeAnswer = answers.contains(Desktop::vbCancel) ? Desktop::vbCancel
                             : answers.size() == 1              ? answers.first()
                                                                : 0;
    for (auto it = answerOf.begin(); it != answerOf.end(); ++it)
        if (it.value() == escapeAnswer) box->setEscapeButton(it.key());
    box->exec();
    // The owner may have gone while the box was up (and the box with it).
    const int fallback = escapeAnswer ? escapeAnswer : defaultAnswer;
    const int result = box ? answerOf.value(box->clickedButton(), fallback) : fallback;
    delete box.data();
    if (owner && owner->isVisible()) FormRuntime::Instance().RequestActivation(owner);
    return result;
}

void Install() { Desktop::SetMsgBoxHandler(&Show); }

}  // namespace FormMsgBox
