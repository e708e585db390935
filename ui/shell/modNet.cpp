/*
 * Lists the computer's shares into one process-wide table, deletes the chosen kinds and creates
 * them again. DeleteShares takes a fresh listing, writes the record file and only then deletes.
 * RestoreShares works from the table in memory and cuts the record down to what failed, while
 * RestoreRecordedShares needs the record alone. Exceptions in deleting and restoring are
 * swallowed, so neither stops the caller.
 */
#include "ui/shell/modNet.h"

#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace modNet {

namespace {

// The table is replaced only by a listing that is not empty, so it can be older than entryCount,
// which is 0 after a failed or empty listing. RestoreShares does nothing while countedTotal is 0.
struct NetState {
    QList<Shares::Share> table;
    short entryCount = 0;
    short countedTotal = 0;
};
NetState& S() {
    static NetState s;
    return s;
}

// Shares without a name and shares of other types are not selected, whatever the two switches say.
bool Selected(const Shares::Share& s, bool killPrint, bool killFile) {
    if (s.Name.trimmed().isEmpty()) return false;
    return (s.Type == Shares::kDiskShare && killFile) || (s.Type == Shares::kPrintShare && killPrint);
}

bool EnumShares() {
    NetState& st = S();
    st.entryCount = 0;
    try {
        QList<Shares::Share> list;
        if (!Shares::Current().List(list)) return true;   // a failed listing leaves the table as it was
        if (!list.isEmpty()) {
            st.table = list;
            // Held to the largest short, since the count would not fit beyond it.
            st.entryCount = short(std::min<qsizetype>(list.size(), 32767));
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The record has one field to a line, so a line break inside a remark or path would cut the field
// in two; it becomes a space.
QByteArray Escape(const QString& v) {
    QString t = v;
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.toUtf8();
}

// Writes the record of the shares about to be deleted (empty list: removes it).
bool WriteRecord(const QList<Shares::Share>& shares) {
    const QString path = Folders::Resolve(RecordPath());
    if (shares.isEmpty()) {
        QFile::remove(path);
        return true;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Set before the first byte is written, because the record holds paths and access lists; set
    // once more below on the file under its final name.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    int n = 0;
    for (const Shares::Share& s : shares) {
        ++n;
        f.write("[Share" + QByteArray::number(n) + "]\r\n");
        f.write("Name=" + Escape(s.Name) + "\r\n");
        f.write("Type=" + QByteArray::number(s.Type) + "\r\n");
        f.write("Flags=" + QByteArray::number(s.Flags) + "\r\n");
        f.write("Remark=" + Escape(s.Remark) + "\r\n");
        f.write("Path=" + Escape(s.Path) + "\r\n");
        f.write("Acl=" + Escape(s.Acl) + "\r\n");
        f.write(QByteArray("GuestOk=") + (s.GuestOk ? "True" : "False") + "\r\n");
    }
    // A failed write shows up here too. The earlier record then stays, and DeleteShares deletes
    // nothing.
    if (!f.commit()) return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Reads back what WriteRecord wrote: a bracketed line starts a new share, whatever its text, and
// the key lines after it fill that share. A file that cannot be opened gives an empty list.
QList<Shares::Share> ReadRecord() {
    QList<Shares::Share> out;
    QFile f(Folders::Resolve(RecordPath()));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            out.push_back(Shares::Share());
            continue;
        }
        if (out.isEmpty()) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        // Only the first "=" divides the line, so a path such as "/data/a=b" comes back whole.
        const QString key = line.left(eq).trimmed().toLower(), value = line.mid(eq + 1);
        Shares::Share& s = out.last();
        if (key == QLatin1String("name")) s.Name = value;
        else if (key == QLatin1String("type")) s.Type = value.toInt();
        else if (key == QLatin1String("flags")) s.Flags = value.toInt();
        else if (key == QLatin1String("remark")) s.Remark = value;
        else if (key == QLatin1String("path")) s.Path = value;
        else if (key == QLatin1String("acl")) s.Acl = value;
        else if (key == QLatin1String("guestok")) s.GuestOk = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const Shares::Share& s) { return s.Name.trimmed().isEmpty(); }),
              out.end());
    return out;
}

// Creates the shares again; gives those that could not be created.
QList<Shares::Share> AddAll(const QList<Shares::Share>& shares) {
    QList<Shares::Share> failed;
    QList<Shares::Share> present;
    Shares::Current().List(present);
    for (const Shares::Share& s : shares) {
        // A share whose name is already there counts as restored and is not added twice. This also
        // covers one whose deletion had failed. Names are compared exactly, case included.
        const bool there = std::any_of(present.begin(), present.end(), [&](const Shares::Share& p) { return p.Name == s.Name; });
        if (there) continue;
        if (!Shares::Current().Add(s)) failed.push_back(s);
    }
    return failed;
}

} // namespace

QString RecordPath() { return modGlobals::G().gBaseDir + QStringLiteral("DeletedShares.ini"); }

QList<Shares::Share> ShareTable() { return S().table; }

void ResetForTests() { S() = NetState(); }

short CountShares(short& nPrint, short& nFile) {
    NetState& st = S();
    st.countedTotal = 0;
    nPrint = 0;
    nFile = 0;
    EnumShares();
    // The table may still hold an earlier listing here, so entryCount decides.
    if (st.entryCount < 1) return 0;
    for (const Shares::Share& s : st.table) {
        const QString name = s.Name.trimmed();
        if (name == QLatin1String("PRINTER$") || name.isEmpty()) continue;
        if (s.Type == Shares::kDiskShare) ++nFile;
        else if (s.Type == Shares::kPrintShare) ++nPrint;
        // Other types count in the total only: two disk shares, one print share and one of another
        // type give nFile 2, nPrint 1 and a result of 4.
        ++st.countedTotal;
    }
    return st.countedTotal;
}

void DeleteShares(bool killPrint, bool killFile) {
    if (!killPrint && !killFile) return;
    try {
        short p = 0, f = 0;
        // The new listing also becomes the table that RestoreShares reads later, so it has to be
        // taken before the first deletion.
        if (CountShares(p, f) == 0) return;
        QList<Shares::Share> doomed;
        for (const Shares::Share& s : S().table)
            if (Selected(s, killPrint, killFile)) doomed.push_back(s);
        if (doomed.isEmpty()) return;
        // Nothing is deleted unless its record is safely on disk.
        if (!WriteRecord(doomed)) return;
        for (const Shares::Share& s : doomed) Shares::Current().Delete(s.Name.trimmed());
    } catch (...) {
    }
}

// Give the same switches as to DeleteShares: a recorded share that is not chosen here is not among
// the failed ones either, and so drops out of the record without being created.
void RestoreShares(bool killPrint, bool killFile) {
    try {
        NetState& st = S();
        if (st.countedTotal == 0) return;
        QList<Shares::Share> chosen;
        for (const Shares::Share& s : st.table)
            if (Selected(s, killPrint, killFile)) chosen.push_back(s);
        const QList<Shares::Share> failed = AddAll(chosen);
        // What could not be created stays in the record for the next start.
        QList<Shares::Share> keep;
        for (const Shares::Share& r : ReadRecord())
            if (std::any_of(failed.begin(), failed.end(), [&](const Shares::Share& s) { return s.Name == r.Name; }))
                keep.push_back(r);
        // With no failures the list is empty, and WriteRecord removes the file.
        WriteRecord(keep);
    } catch (...) {
    }
}

void RestoreRecordedShares() {
    try {
        if (!QFileInfo::exists(Folders::Resolve(RecordPath()))) return;
        // Shares that fail again are written back for another try; when none fails the record
        // goes.
        WriteRecord(AddAll(ReadRecord()));
    } catch (...) {
    }
}

} // namespace modNet
