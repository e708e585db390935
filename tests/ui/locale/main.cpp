// Quorvane's pages as a user with the decimal-comma number format starts the
// program: LANG=C.UTF-8 and LC_NUMERIC=de_DE.UTF-8 from before the
// application object is made, so that it takes them as it takes a user's.
#include "LocalePages.h"
#include "QtTestRunner.h"

#include "DecimalCommaLocale.h"
#include "ui/forms/FormFonts.h"
#include "ui/pages/modProgramPages.h"

#include <QApplication>

QString& LocaleError() {
    static QString error;
    return error;
}

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || QByteArray(argv[i]) == "--list-tests";
    if (!listing) {
        LocaleError() = kestrel::test::UseDecimalCommaLocale();
        for (const auto& [name, value] : kestrel::test::NumericCommaEnvironment()) {
            if (value.isEmpty()) qunsetenv(name.constData());
            else qputenv(name.constData(), value);
        }
    }
    QApplication app(argc, argv);
    FormFonts::Install();
    modProgramPages::RegisterPages();
    return kestrel::test::RunQtTests(argc, argv);
}
