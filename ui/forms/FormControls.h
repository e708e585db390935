// Enabling every control of a page at once: the pages' "disable everything
// but ..." loops. A control is any widget below the page, or a Ticker owned by
// it; a control array member is known by its array name, any other control by
// its objectName.
#pragma once

#include <QList>
#include <QStringList>

class QMetaObject;
class QObject;
class QWidget;

namespace FormControls {

// The control name of a widget or ticker (the array name for a member).
QString ControlName(const QObject* control);

// Every control below the page (widgets in creation order, then tickers).
QList<QObject*> Controls(QWidget* page);

// Sets Enabled on every control of the page except those named in exceptNames
// and those whose class is (or derives from) one of exceptKinds.
void SetAllEnabled(QWidget* page, bool enabled, const QStringList& exceptNames = {},
                   const QList<const QMetaObject*>& exceptKinds = {});

}  // namespace FormControls
