/*
 * Keeps an integer between two limits and in step with a buddy text box. An arrow click first
 * takes over the buddy's number, then steps through SetValue, which stores the value, writes it to
 * the buddy and raises Change in that order. UpClick or DownClick follows even when the value did
 * not move.
 */
#include "ui/forms/UpDown.h"

#include "ui/forms/FormHandlers.h"

#include "ui/forms/MaskEdBox.h"
#include "ui/forms/TextBox.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

UpDown::UpDown(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mUp = new QToolButton(this);
    mUp->setObjectName(QStringLiteral("Up"));
    mUp->setArrowType(Qt::UpArrow);
    mDown = new QToolButton(this);
    mDown->setObjectName(QStringLiteral("Down"));
    mDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {mUp, mDown}) {
        // A held arrow repeats pressed and clicked, so each repeat raises MouseDown and steps
        // again.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        layout->addWidget(b);
        connect(b, &QToolButton::pressed, this, [this] { FormHandlers::Run([&] { emit MouseDown(); }); });
    }
    connect(mUp, &QToolButton::clicked, this, &UpDown::StepUp);
    connect(mDown, &QToolButton::clicked, this, &UpDown::StepDown);
}

void UpDown::SetValue(int value) {
    // The limits may stand in either order, but std::clamp needs the lower one first.
    value = std::clamp(value, std::min(mMin, mMax), std::max(mMin, mMax));
    if (value == mValue) return;
    // Stored before the buddy is written, so a handler of the buddy's change already reads the new
    // value.
    mValue = value;
    WriteBuddy();
    FormHandlers::Run([&] { emit Change(); });
}

void UpDown::SetMin(int value) {
    mMin = value;
    if (mValue < std::min(mMin, mMax)) SetValue(mValue);
}

void UpDown::SetMax(int value) {
    mMax = value;
    if (mValue > std::max(mMin, mMax)) SetValue(mValue);
}

void UpDown::SetBuddy(QWidget* buddy) {
    mBuddy = buddy;
    WriteBuddy();
}

void UpDown::StepUp() {
    SyncFromBuddy();
    // Added in 64 bits, as the sum can pass the int range.
    if (mValue < mMax) SetValue(int(std::min<qint64>(qint64(mValue) + mIncrement, mMax)));
    FormHandlers::Run([&] { emit UpClick(); });
}

void UpDown::StepDown() {
    SyncFromBuddy();
    if (mValue > mMin) SetValue(int(std::max<qint64>(qint64(mValue) - mIncrement, mMin)));
    FormHandlers::Run([&] { emit DownClick(); });
}

void UpDown::SyncFromBuddy() {
    auto* edit = qobject_cast<QLineEdit*>(mBuddy.data());
    if (!edit) return;
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    // Taken over without raising Change; other text leaves the value as it was.
    if (ok && v >= std::min(mMin, mMax) && v <= std::max(mMin, mMax)) mValue = v;
}

void UpDown::WriteBuddy() {
    const QString text = QString::number(mValue);
    // TextBox is tested before QLineEdit, because it is one too.
    if (auto* t = qobject_cast<TextBox*>(mBuddy.data())) t->SetText(text);
    else if (auto* m = qobject_cast<MaskEdBox*>(mBuddy.data())) m->SetText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(mBuddy.data()); e && e->text() != text) e->setText(text);
}
