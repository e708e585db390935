/*
 * Writes and reads the name and index that mark a control as an array member, so "opt" with index
 * 2 is named "opt_2".
 */
#include "ui/forms/ControlArray.h"

namespace ControlArrays {

QString MemberName(const QString& name, int index) { return name + QLatin1Char('_') + QString::number(index); }

void SetMember(QWidget* control, const QString& name, int index) {
    control->setObjectName(MemberName(name, index));
    control->setProperty("ControlName", name);
    control->setProperty("Index", index);
}

int IndexOf(const QObject* control) {
    const QVariant v = control ? control->property("Index") : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// A control outside any array answers with its objectName, and null with an empty text.
QString ControlNameOf(const QObject* control) {
    if (!control) return QString();
    const QVariant v = control->property("ControlName");
    return v.isValid() ? v.toString() : control->objectName();
}

}  // namespace ControlArrays
