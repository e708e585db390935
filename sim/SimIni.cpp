/*
 * Parses a settings file into sections and keys, then hands out typed values, gathering problems
 * as messages so that one start can report many. The typed readers go through Find, which marks a
 * key as read, and they write the caller's variable only when the value is good, so a default set
 * beforehand survives. Add takes in problems found by later checks. RefuseUnread must follow all
 * the reads, since it reports what is still unmarked, and ThrowIfErrors comes last to raise what
 * was gathered as one exception. Names match without regard to case.
 */
#include "sim/SimIni.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {

std::string Joined(const QStringList& messages) {
    return (QStringLiteral("Simulated Kestrel 7 not started, its settings are refused:\r\n") +
            messages.join(QStringLiteral("\r\n")))
        .toStdString();
}

QString Quoted(const QString& v) { return QLatin1Char('"') + v + QLatin1Char('"'); }

// Parses one number whole; empty text when it parsed, else the problem.
QString ParseNumber(const QString& text, double& out) {
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok) {
        static const QRegularExpression comma(QStringLiteral("^[+-]?[0-9]+,[0-9]+$"));
        if (comma.match(text).hasMatch())
            return Quoted(text) + QStringLiteral(" is not a number (the decimal point is \".\")");
        return Quoted(text) + QStringLiteral(" is not a number");
    }
    if (!std::isfinite(d)) return Quoted(text) + QStringLiteral(" is not a finite number");
    out = d;
    return QString();
}

} // namespace

// The base class carries the joined text for what(), in UTF-8; the separate messages are kept
// beside it.
SettingsError::SettingsError(const QStringList& messages) : std::runtime_error(Joined(messages)), messages_(messages) {}

// A missing file is no error: exists_ stays false and the readers then find no keys, leaving the
// defaults. A file that cannot be opened or holds a zero byte yields one message and no sections.
SimIni::SimIni(const QString& path) : path_(path) {
    QFile f(path);
    if (!f.exists()) return;
    exists_ = true;
    if (!f.open(QIODevice::ReadOnly)) {
        errors_ << path + QStringLiteral(": cannot be read (") + f.errorString() + QLatin1Char(')');
        return;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.contains('\0')) {
        errors_ << path + QStringLiteral(": is not a text file");
        return;
    }
    Section* cur = nullptr;
    int lineNo = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        ++lineNo;
        // Trimming also drops the carriage return that a Windows line end leaves after the split
        // at '\n'.
        QString line = QString::fromUtf8(raw).trimmed();
        if (lineNo == 1 && line.startsWith(QChar(0xFEFF))) line = line.mid(1).trimmed();   // a UTF-8 mark
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                Error(lineNo, QString(), QString(), Quoted(line) + QStringLiteral(" is not a [section] line"));
                // Without this the keys that follow would land in the previous section; now each
                // is reported as standing outside a section.
                cur = nullptr;
                continue;
            }
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A section header that appears again continues the same section, and the first
            // spelling and line stay for the messages.
            Section& s = sections_[name.toLower()];
            if (s.name.isEmpty()) {
                s.name = name;
                s.line = lineNo;
            }
            cur = &s;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Zero is refused too: a line starting with "=" has no key.
        if (eq <= 0) {
            Error(lineNo, cur ? cur->name : QString(), QString(),
                  Quoted(line) + QStringLiteral(" is neither a [section] nor a key=value line"));
            continue;
        }
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // A semicolon ends the value wherever it stands, so "5 ; volts" gives "5" and a value
        // cannot contain one. A "#" starts a comment only at the beginning of a line.
        const int sc = value.indexOf(QLatin1Char(';'));
        if (sc >= 0) value = value.left(sc).trimmed();
        if (!cur) {
            Error(lineNo, QString(), key, QStringLiteral("stands before any [section]"));
            continue;
        }
        // The first of two equal keys keeps its value; the second only produces the message.
        auto it = cur->keys.find(key.toLower());
        if (it != cur->keys.end()) {
            Error(lineNo, cur->name, key,
                  QStringLiteral("is given twice (lines %1 and %2)").arg(it->line).arg(lineNo));
            it->read = true;   // reported here; not again as unread
            continue;
        }
        cur->keys.insert(key.toLower(), Entry{key, value, cur->name, lineNo, false});
    }
}

bool SimIni::HasSection(const QString& section) const { return sections_.contains(section.toLower()); }

// The mark is set before the value is judged, so a key with a bad value is reported for that value
// and not again as unknown. The pointer leads into the stored section, and null means an absent
// section or key.
SimIni::Entry* SimIni::Find(const QString& section, const QString& key) {
    auto s = sections_.find(section.toLower());
    if (s == sections_.end()) return nullptr;
    auto k = s->keys.find(key.toLower());
    if (k == s->keys.end()) return nullptr;
    k->read = true;
    return &*k;
}

void SimIni::Error(int line, const QString& section, const QString& key, const QString& text) {
    QString where = path_;
    if (line > 0) where += QStringLiteral(", line ") + QString::number(line);
    where += QStringLiteral(": ");
    if (!section.isEmpty()) where += QLatin1Char('[') + section + QLatin1Char(']');
    if (!key.isEmpty()) where += (section.isEmpty() ? QString() : QStringLiteral(" ")) + key;
    errors_ << where + QStringLiteral(": ") + text;
}

void SimIni::Add(const SettingProblem& p) {
    int line = 0;
    QString section = p.section, key = p.key;
    auto s = sections_.find(p.section.toLower());
    if (s != sections_.end()) {
        section = s->name;
        line = s->line;
        auto k = s->keys.find(p.key.toLower());
        if (k != s->keys.end()) {
            key = k->key;
            line = k->line;
        }
    }
    Error(line, section, key, p.text);
}

// True means that the key is present, not that its value was good: a refused value also returns
// true, leaves v as it was and adds a message. The other typed readers follow the same rule.
bool SimIni::Num(const QString& section, const QString& key, double& v) {
    Entry* e = Find(section, key);
    if (!e) return false;
    if (e->value.isEmpty()) {
        Error(e->line, e->section, e->key, QStringLiteral("has no value"));
        return true;
    }
    const QString problem = ParseNumber(e->value, v);
    if (!problem.isEmpty()) Error(e->line, e->section, e->key, problem);
    return true;
}

bool SimIni::Int(const QString& section, const QString& key, int& v) {
    Entry* e = Find(section, key);
    if (!e) return false;
    bool ok = false;
    // Decimal digits only: "2.0" and "0x10" are refused. The result goes through i because toInt
    // returns 0 on failure, which would overwrite the default.
    const int i = e->value.toInt(&ok);
    if (ok) v = i;
    else Error(e->line, e->section, e->key, Quoted(e->value) + QStringLiteral(" is not a whole number"));
    return true;
}

bool SimIni::Seed(const QString& section, const QString& key, uint64_t& v) {
    Entry* e = Find(section, key);
    if (!e) return false;
    bool ok = false;
    const qulonglong u = e->value.toULongLong(&ok);
    if (ok) v = u;
    else
        Error(e->line, e->section, e->key,
              Quoted(e->value) + QStringLiteral(" is not a whole number from 0 to 18446744073709551615"));
    return true;
}

bool SimIni::Bool(const QString& section, const QString& key, bool& v) {
    Entry* e = Find(section, key);
    if (!e) return false;
    const QString t = e->value.toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) v = true;
    else if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) v = false;
    else Error(e->line, e->section, e->key, Quoted(e->value) + QStringLiteral(" is not True or False"));
    return true;
}

bool SimIni::Text(const QString& section, const QString& key, QString& v) {
    Entry* e = Find(section, key);
    if (!e) return false;
    if (e->value.isEmpty()) Error(e->line, e->section, e->key, QStringLiteral("has no value"));
    else v = e->value;
    return true;
}

// All or nothing: the numbers gather in out and replace v only when each has parsed. The comma
// always separates here, so "1,5" is two values, 1 and 5, and "1,,2" is refused at value 2.
bool SimIni::List(const QString& section, const QString& key, std::vector<double>& v) {
    Entry* e = Find(section, key);
    if (!e) return false;
    const QString& sec = e->section;
    if (e->value.isEmpty()) {
        Error(e->line, sec, e->key, QStringLiteral("has no value"));
        return true;
    }
    std::vector<double> out;
    const QStringList items = e->value.split(QLatin1Char(','));
    for (int i = 0; i < items.size(); ++i) {
        double d = 0.0;
        const QString problem = ParseNumber(items[i].trimmed(), d);
        if (!problem.isEmpty()) {
            Error(e->line, sec, e->key, QStringLiteral("value %1: ").arg(i + 1) + problem);
            return true;
        }
        out.push_back(d);
    }
    v = std::move(out);
    return true;
}

// An unknown section gives one message and its keys are passed over. In a known section each key
// that no reader asked for is reported, which catches misspelt names but also means a reader
// skipped on some condition leaves its keys refused.
void SimIni::RefuseUnread(const QStringList& knownSections) {
    QStringList known;
    for (const QString& s : knownSections) known << s.toLower();
    // In file order, so the messages read as the file does.
    std::vector<std::pair<int, QString>> found;
    for (auto s = sections_.cbegin(); s != sections_.cend(); ++s) {
        if (!known.contains(s.key())) {
            found.emplace_back(s->line, QStringLiteral("[") + s->name + QStringLiteral("]: no such section"));
            continue;
        }
        for (const Entry& e : s->keys)
            if (!e.read)
                found.emplace_back(e.line, QStringLiteral("[") + s->name + QStringLiteral("] ") + e.key +
                                               QStringLiteral(": no such setting"));
    }
    // The pairs sort by line first and by text within a line. Only these messages are ordered;
    // they follow those gathered earlier.
    std::sort(found.begin(), found.end());
    for (const auto& [line, text] : found)
        errors_ << path_ + QStringLiteral(", line ") + QString::number(line) + QStringLiteral(": ") + text;
}

// Does nothing when no message was gathered. Called too early, it would miss what later reads, Add
// or RefuseUnread contribute.
void SimIni::ThrowIfErrors() const {
    if (!errors_.isEmpty()) throw SettingsError(errors_);
}

} // namespace Sim
