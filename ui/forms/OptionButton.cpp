#include "ui/forms/OptionButton.h"

#include "ui/forms/FormHandlers.h"

#include <QButtonGroup>
#include <QEvent>

namespace {

const QString kGroupName = QStringLiteral("OptionButtonGroup");

}  // namespace

OptionButton::OptionButton(const QString& name, const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {
    setObjectName(name);
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on) FormHandlers::Run([&] { emit Click(); });
    });
    JoinContainerGroup();
}

bool OptionButton::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) JoinContainerGroup();
    return QRadioButton::event(e);
}

// The option buttons of one container form one exclusive group, those of a
// frame inside it another. Qt's own auto-exclusivity takes every option in
// the container's whole subtree as one group, so a choice in a nested frame
// would clear the container's choice (and two of its options could end up
// chosen).
void OptionButton::JoinContainerGroup() {
    QWidget* container = parentWidget();
    QButtonGroup* current = group();
    if (current && current->parent() == container) return;
    if (current) current->removeButton(this);
    if (!container) return;
    auto* g = container->findChild<QButtonGroup*>(kGroupName, Qt::FindDirectChildrenOnly);
    if (!g) {
        g = new QButtonGroup(container);
        g->setObjectName(kGroupName);
        g->setExclusive(true);
    }
    g->addButton(this);
}

void OptionButton::SetValue(bool value) {
    if (value == isChecked()) return;
    if (value) {
        setChecked(true);
        return;
    }
    // An exclusive button cannot be cleared directly.
    QButtonGroup* g = group();
    if (g) g->setExclusive(false);
    const bool exclusive = autoExclusive();
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(exclusive);
    if (g) g->setExclusive(true);
}

CheckBox::CheckBox(const QString& name, const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    setObjectName(name);
    connect(this, &QCheckBox::stateChanged, this, [this] { FormHandlers::Run([&] { emit Click(); }); });
}

int CheckBox::Value() const {
    switch (checkState()) {
    case Qt::Checked: return vbChecked;
    case Qt::PartiallyChecked: return vbGrayed;
    default: return vbUnchecked;
    }
}

void CheckBox::SetValue(int value) {
    const Qt::CheckState state = value == vbChecked ? Qt::Checked : value == vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked;
    if (state == Qt::PartiallyChecked) setTristate(true);
    setCheckState(state);  // raises stateChanged only on a change
}
