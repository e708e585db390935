#include "ui/shell/modEnvChecks.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modStartup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <clocale>
#include <sys/resource.h>

namespace modEnvChecks {

namespace {
std::function<int()>& ScreenHeightSource() {
    static std::function<int()> f;
    return f;
}
std::function<QString()>& MonetarySource() {
    static std::function<QString()> f;
    return f;
}

// The monetary decimal separator of the user's locale. A locale without a
// monetary format (C, POSIX) has none; its number separator stands in.
QString UserMonetaryDecimal() {
    const std::string saved = std::setlocale(LC_ALL, nullptr) ? std::setlocale(LC_ALL, nullptr) : "C";
    std::setlocale(LC_MONETARY, "");
    std::setlocale(LC_NUMERIC, "");
    const lconv* lc = std::localeconv();
    QString sep = QString::fromLocal8Bit(lc && lc->mon_decimal_point ? lc->mon_decimal_point : "");
    if (sep.isEmpty()) sep = QString::fromLocal8Bit(lc && lc->decimal_point ? lc->decimal_point : "");
    std::setlocale(LC_ALL, saved.c_str());
    // Cut at the first NUL, as the text of the system call would be.
    const int nul = sep.indexOf(QChar(0));
    return nul >= 0 ? sep.left(nul) : sep;
}
} // namespace

void SetScreenHeightSource(std::function<int()> source) { ScreenHeightSource() = std::move(source); }
void SetMonetaryDecimalSource(std::function<QString()> source) { MonetarySource() = std::move(source); }

bool RaisePriority() {
    // A raise needs the right to do so; without it the priority stays as it is.
    setpriority(PRIO_PROCESS, 0, -5);
    return true;
}

bool IsAppForeground() { return QApplication::activeWindow() != nullptr; }

bool DecimalSeparatorIsPoint() {
    const QString sep = MonetarySource() ? MonetarySource()() : UserMonetaryDecimal();
    return sep == QLatin1String(".");
}

bool CheckRegionalSettings() { return DecimalSeparatorIsPoint(); }

bool PdfReaderInstalled() { return Desktop::HasPdfReader(); }

bool CheckDisplaySettings() {
    int height = 0;
    if (ScreenHeightSource()) {
        height = ScreenHeightSource()();
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        height = s->geometry().height();
    }
    return height >= 768;
}

bool MoveDaqConfig() {
    try {
        int32_t csidl = 35;
        const QString common = Folders::SpecialFolder(csidl);
        if (common.isEmpty()) throw VBError(513, "SpecialFolder", "The folder path could not be detected");
        const QString target = Folders::Resolve(common + QStringLiteral("/Measurement Computing/DAQ"));
        // The board software's folders are made here when its set-up has not
        // made them (there is no board set-up program on this platform).
        if (!QFileInfo(target).isDir() && !QDir().mkpath(target))
            throw VBError(76, "MoveDaqConfig", "Path not found");
        const QString source = Folders::FindExisting(modGlobals::G().gBaseDir + QStringLiteral("CB.cfg"));
        if (source.isEmpty() || !QFileInfo(source).isFile()) return true;
        const QString dest = target + QStringLiteral("/CB.cfg");
        modFileUtils::MoveFileOver(source, dest, "MoveDaqConfig");
        return true;
    } catch (const VBError& e) {
        Desktop::MsgBox(QStringLiteral("Error in CopyCalibrationFiles: ") + e.Description(), Desktop::vbOKOnly,
                        QStringLiteral("Quorvane"));
        modStartup::EndProgram();
        return false;
    }
}

} // namespace modEnvChecks
