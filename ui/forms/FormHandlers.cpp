/*
 * Turns a caught exception into a message box: DescriptionOf extracts the description,
 * ErrorBoxText words it and ShowError displays it.
 */
#include "ui/forms/FormHandlers.h"

#include "common/ErrorText.h"
#include "platform/desktop/Desktop.h"

namespace FormHandlers {

QString ErrorBoxText(const QString& description) {
    const QString d = description.trimmed();
    // Only the first five letters are tested, in any case: "error 5" stays, "Disk full" becomes
    // "Error: Disk full".
    if (d.startsWith(QLatin1String("Error"), Qt::CaseInsensitive)) return d;
    return QStringLiteral("Error: ") + (d.isEmpty() ? ErrorText::DefaultDescription() : d);
}

QString DescriptionOf(std::exception_ptr error) { return ErrorText::ToVBError(error).Description(); }

void ShowError(std::exception_ptr error) {
    Desktop::MsgBox(ErrorBoxText(DescriptionOf(error)), Desktop::vbOKOnly | Desktop::vbExclamation);
}

}  // namespace FormHandlers
