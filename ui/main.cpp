// Quorvane: the operator's program. Its shell and pages are built on the form
// runtime; until the shell exists the program sets up that runtime and ends.
#include "ui/forms/FormFonts.h"
#include "ui/forms/FormMsgBox.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FormFonts::Install();
    FormMsgBox::Install();
    return 0;
}
