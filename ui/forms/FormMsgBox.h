// Quorvane's message box: Desktop::MsgBox shown as a QMessageBox with the
// buttons, icon and default button of the VB button code. Install once at
// start-up; message boxes never count as active forms (see Form.h).
#pragma once

#include <QString>

namespace FormMsgBox {
// Installs Show as the handler of Desktop::MsgBox.
void Install();
// Shows the box modally and returns the answer (vbOK, vbYes, ...); Escape
// gives Cancel or No where the box has one, else the default answer.
int Show(const QString& prompt, int buttons, const QString& title);
// Dynamic property set on every message box of ours.
inline constexpr const char* kMessageBoxProperty = "kestrelMessageBox";
}
