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
    const QString file = config.path() + QStringLiteral("/screen.json");
    WriteFile(file, QByteArray(R"({"screens": [{"name": "Screen1", "x": 0, "y": 0, "width": 1024, "height": 768,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.toLocal8Bit());
    qputenv("KESTREL_SILENT", "1");
    QApplication app(argc, argv);
    return kestrel::test::RunQtTests(argc, argv);
}
