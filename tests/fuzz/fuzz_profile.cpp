// The profile-string reader (sysparam.dat, setup files, Quorvane.ini) on any
// file: sections, keys and values read without a crash, and a key written
// into the file reads back as written while the keys read before keep their
// values.
#include "FuzzTarget.h"

#include "platform/profile/Profile.h"

#include <QHash>

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    using namespace Profile;
    const QString file = kestrel::fuzz::WriteInput(QStringLiteral("fuzz.ini"), data, size);
    QHash<QString, QString> before;   // "section\nkey" -> value, first of each
    const QStringList sections = SectionNames(file);
    for (const QString& section : sections.mid(0, 64)) {
        const QStringList keys = KeyNames(section, file);
        for (const QString& key : keys.mid(0, 64)) {
            const QString id = section.toLower() + QLatin1Char('\n') + key.toLower();
            if (!before.contains(id)) before.insert(id, GetPrivateProfileString(section, key, QString(), file));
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
            before.contains(QStringLiteral("fuzzsection\nfuzzkey")),
        "a written key does not read back");
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString section = it.key().section(QLatin1Char('\n'), 0, 0);
        const QString key = it.key().section(QLatin1Char('\n'), 1);
        if (section == QLatin1String("fuzzsection")) continue;
        kestrel::fuzz::FuzzCheck(GetPrivateProfileString(section, key, QString(), file) == it.value(),
                                 "writing one key changed another");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_profile, Init, FuzzOne)
