// The profile-string reader (sysparam.dat, setup files, Quorvane.ini) on any
// file: sections, keys and values read without a crash, and a key written
// into the file reads back as written while the keys read before keep their
// values.
#include "FuzzTarget.h"

#include "platform/profile/Profile.h"

#include <QList>
#include <QSet>

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    using namespace Profile;
    const QString file = kestrel::fuzz::WriteInput(QStringLiteral("fuzz.ini"), data, size);
    struct Read {
        QString section, key, value;
    };
    QList<Read> before;   // the first of each name; blank key names are no keys to read
    QSet<QString> seen;
    const QStringList sections = SectionNames(file);
    for (const QString& section : sections.mid(0, 64)) {
        const QStringList keys = KeyNames(section, file);
        for (const QString& key : keys.mid(0, 64)) {
            const QString id = section.toLower() + QLatin1Char('\n') + key.toLower();
            if (key.isEmpty() || seen.contains(id)) continue;
            seen.insert(id);
            // Never a null section: that asks for the section names.
            const QString sec = section.isNull() ? QStringLiteral("") : section;
            before.append({sec, key, GetPrivateProfileString(sec, key, QString(), file)});
        }
        (void)GetPrivateProfileSection(section, file);
        (void)GetPrivateProfileString(section, QString(), QString(), file, 32);
    }
    (void)GetPrivateProfileString(QString(), QString(), QString(), file);

    const QString value = QStringLiteral("fuzz value 1.5");
    if (!WritePrivateProfileString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"), value, file)) return;
    ClearCache();
    kestrel::fuzz::FuzzCheck(
        GetPrivateProfileString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"), QString(), file) == value ||
            seen.contains(QStringLiteral("fuzzsection\nfuzzkey")),
        "a written key does not read back");
    for (const Read& r : before) {
        if (r.section.compare(QLatin1String("FuzzSection"), Qt::CaseInsensitive) == 0) continue;
        kestrel::fuzz::FuzzCheck(GetPrivateProfileString(r.section, r.key, QString(), file) == r.value,
                                 "writing one key changed another");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_profile, Init, FuzzOne)
