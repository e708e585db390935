// Simulator.ini read strictly. The simulator's settings are the truth the
// tests judge the engines against, so nothing in the file may be taken for
// something else: every value is parsed whole in the C locale ("." as the
// decimal point), a key given twice, a key or section the simulator does not
// know and a line that is not a setting are errors, each naming the file,
// the line, the section and the key.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Sim {

// Settings the simulator cannot honour; it does not start with them.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QStringList& messages);
    const QStringList& Messages() const { return messages_; }

private:
    QStringList messages_;
};

// One problem of a setting: its section and key as the file spells them
// (key empty for the section itself).
struct SettingProblem {
    QString section, key, text;
};

class SimIni {
public:
    // Reads the file; a missing file reads as one without sections.
    explicit SimIni(const QString& path);

    const QString& Path() const { return path_; }
    bool Exists() const { return exists_; }
    bool HasSection(const QString& section) const;

    // Each reader leaves v as it is when the key is absent and returns
    // whether the key was there; a value that does not parse is an error.
    bool Num(const QString& section, const QString& key, double& v);
    bool Int(const QString& section, const QString& key, int& v);
    bool Seed(const QString& section, const QString& key, uint64_t& v);
    bool Bool(const QString& section, const QString& key, bool& v);
    bool Text(const QString& section, const QString& key, QString& v);
    // A comma-separated list of numbers.
    bool List(const QString& section, const QString& key, std::vector<double>& v);

    // Records problems found in values that parsed (ranges, lengths).
    void Add(const SettingProblem& p);
    // Every key that no reader asked for, and every section that nobody
    // claimed, is an error. Call once after reading.
    void RefuseUnread(const QStringList& knownSections);
    const QStringList& Errors() const { return errors_; }
    // Throws SettingsError when there is any error.
    void ThrowIfErrors() const;

private:
    struct Entry {
        QString key;       // as spelt in the file
        QString value;
        QString section;   // its section as spelt in the file
        int line = 0;
        bool read = false;
    };
    struct Section {
        QString name;      // as spelt in the file
        int line = 0;
        QHash<QString, Entry> keys;   // by lower-case key
    };
    Entry* Find(const QString& section, const QString& key);
    void Error(int line, const QString& section, const QString& key, const QString& text);

    QString path_;
    bool exists_ = false;
    QHash<QString, Section> sections_;   // by lower-case name
    QStringList errors_;
};

} // namespace Sim
