// Quorvane: the operator's program. Sub Main runs the start-up and shows the
// main page; the program then lives in the event loop of its pages.
#include "common/NumberLocale.h"
#include "platform/clock/Clock.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/FormMsgBox.h"
#include "ui/pages/modProgramPages.h"
#include "ui/shell/modStartup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    VB::PinNumberLocale();   // the application object took the user's locale
    modProgramPages::NameApplication();
    FormFonts::Install();
    FormMsgBox::Install();
    modProgramPages::RegisterPages();
    if (!modStartup::Main(app.arguments().mid(1))) return modStartup::ExitCode();
    modStartup::SetExitAction([](int code) { QCoreApplication::exit(code); });
    const int rc = Clock::Exec();
    // However the loop ended, the server goes with the program.
    modStartup::AppCleanup();
    return modStartup::ProgramEnded() ? modStartup::ExitCode() : rc;
}
