// Runs the shell routine and main page tests on an offscreen screen of
// 1024 x 768 pixels at 96 dots per inch.
#include "MainPageTestSupport.h"

#include "platform/clock/Clock.h"
#include "ui/forms/FormMsgBox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

int main(int argc, char** argv) {
    QTemporaryDir config;
    if (!kestrel::test::UseSmallestOffscreenScreen(config.path())) return 2;
    qputenv("KESTREL_SILENT", "1");
    QApplication app(argc, argv);
    return kestrel::test::RunQtTests(argc, argv);
}
