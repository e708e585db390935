// Runs the operator's roads in the program as Quorvane starts it: its fonts
// and every page of the program registered by name.
#include "QtTestRunner.h"

#include "ui/forms/FormFonts.h"
#include "ui/pages/modProgramPages.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FormFonts::Install();
    modProgramPages::RegisterPages();
    return kestrel::test::RunQtTests(argc, argv);
}
