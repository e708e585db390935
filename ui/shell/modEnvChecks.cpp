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
#include <langinfo.h>
#include <locale.h>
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

// The monetary decimal separator of the user's locale (LC_ALL, else
// LC_MONETARY, else LANG), read apart from the program's own locale, which
// stays as it is. A locale without a currency format (C, POSIX, C.UTF-8)
// has no separator of its own: its currency values are the C locale's, with
// the point. The number format (LC_NUMERIC) plays no part.
QString UserMonetaryDecimal() {
    const locale_t user = newlocale(LC_MONETARY_MASK, "", locale_t(nullptr));
    if (!user) return QStringLiteral(".");   // an unknown locale: the program runs in the C locale
    const char* text = nl_langinfo_l(MON_DECIMAL_POINT, user);
    QString sep = QString::fromLocal8Bit(text ? text : "");
    freelocale(user);
    if (sep.isEmpty()) sep = QStringLiteral(".");
    return sep;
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
