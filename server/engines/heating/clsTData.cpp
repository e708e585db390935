/*
 * Keeps four sets of time and Z arrays in memory, each with a small parameter array, and moves
 * them between memory and disk. A load empties the tables, then for sets 1 to 3 reads the
 * parameters from the shared XML file first, because StartPt and EndPt give the number of samples
 * to take from that set's text file. A save goes in the same order, the set's XML element and then
 * its samples. Set 0 is held in memory, but the load and save loops do not visit it. An absent
 * slot is an empty optional, which is different from a slot holding an empty array. The load and
 * save methods turn exceptions into a text in errmsg, while the copying getters throw.
 */
#include "server/engines/heating/clsTData.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/NumberChars.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <charconv>
#include <cmath>

namespace {

// Indexed by set number. These names are also the element names in the XML file, so renaming one
// makes ParseParams report "not found" for files already written.
const char* const kSetNames[clsTData::kNumSets] = {"HeatingData", "ShortCoolingData", "MidCoolingData",
                                                   "FinalCoolingData"};
const char* const kSuffixes[clsTData::kNumSets] = {"", "_TDat2.txt", "_TDat3.txt", "_TDat4.txt"};

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

// The public methods that take a set number check it here. The private ones index the arrays
// directly and rely on the loops that call them.
bool ValidSet(int s) { return s >= 0 && s < clsTData::kNumSets; }

QString OpenPath(const QString& systemPath) { return modFiles::OpenPath(systemPath); }

// The general text form of a parameter value: numbers as CStr gives them
// (1, 150000, 0.0002, 1E-06), Booleans as True or False.
QString ValueText(const Variant& v) {
    // An absent parameter becomes an empty text and never reaches CStr.
    if (v.isEmpty()) return QString();
    return VB::CStr(v);
}

// Serialised as the DOM of the system saves it: the declaration, then the
// root without added whitespace.
QByteArray DocumentText(const QDomElement& root) {
    QString body;
    QTextStream ts(&body);
    // Only the root element is saved, so whatever stood beside it at document level in a loaded
    // file does not come back.
    root.save(ts, -1);
    ts.flush();
    return (QStringLiteral("<?xml version=\"1.0\"?>\r\n") + body + QStringLiteral("\r\n")).toUtf8();
}

// Line ends and commas count the same as blanks, so ParseSamples sees one flat run of numbers and
// does not depend on the line layout.
bool IsSep(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; }

} // namespace

clsTData::clsTData() = default;

QString clsTData::SetName(int s) { return ValidSet(s) ? QString::fromLatin1(kSetNames[s]) : QString(); }
QString clsTData::SamplesSuffix(int s) { return ValidSet(s) ? QString::fromLatin1(kSuffixes[s]) : QString(); }
QString clsTData::XmlPath() const { return mDataDir + mFilename + QStringLiteral("_TDat.xml"); }
QString clsTData::SamplesPath(int s) const { return mDataDir + mFilename + SamplesSuffix(s); }

// Resets the optionals instead of emptying the vectors, so that every slot reads as absent
// afterwards, set 0 included.
void clsTData::ClearTables() {
    for (int s = 0; s < kNumSets; ++s) {
        mT[size_t(s)].reset();
        mZ[size_t(s)].reset();
        mParams[size_t(s)].reset();
    }
}

// The load runs before the delete, so a call with both flags brings the stored data into memory
// and then removes the files. A true result does not mean that each set was loaded; LoadResults
// tells that per set.
bool clsTData::InitTData(const QString& dataDir, const QString& filename, bool bLoad, bool bKill, QString& errmsg) {
    try {
        const QString dir = OpenPath(dataDir);
        // QDir::mkdir makes one level only, so the parent directory must exist. A failure here
        // returns before any member changes, and the object keeps its former names and data.
        if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir)) {
            errmsg = QStringLiteral("Could not create data directory: ") + dataDir;
            return false;
        }
        mDataDir = dataDir;
        mFilename = filename;
        ClearTables();
        mLoadResults.fill(false);
        mSaveResults.fill(false);
        mKeptDamaged.clear();
        if (bLoad && !ReadAllTData(errmsg)) return false;
        if (bKill && !KillAllTData(errmsg)) return false;
        return true;
    } catch (const std::exception& e) {
        errmsg = Describe(e);
        return false;
    }
}

// The result only says that the loop over the sets ran to its end. Whether a given set reached the
// disk is in bSaved, which is copied even when the result is false.
bool clsTData::SaveTData(std::array<bool, kNumSets>& bSaved, QString& errmsg) {
    const bool ok = WriteAllTData(errmsg);
    bSaved = mSaveResults;
    return ok;
}

bool clsTData::LoadTData(std::array<bool, kNumSets>& bLoaded, QString& errmsg) {
    const bool ok = ReadAllTData(errmsg);
    bLoaded = mLoadResults;
    return ok;
}

void clsTData::PackTData(Variant& grData, QString& errmsg) const {
    errmsg.clear();
    try {
        grData = GetTData();
    } catch (const std::exception& e) {
        errmsg = Describe(e);
    }
}

// The vectors are taken by value and moved in, and their lengths are not compared here. WriteTData
// later needs at least as many times as Z values.
bool clsTData::SetTData(int dataType, std::vector<double> t, std::vector<double> z) {
    if (!ValidSet(dataType)) return false;
    mT[size_t(dataType)] = std::move(t);
    mZ[size_t(dataType)] = std::move(z);
    return true;
}

bool clsTData::SetTDataT(int dataType, std::vector<double> t) {
    if (!ValidSet(dataType)) return false;
    mT[size_t(dataType)] = std::move(t);
    return true;
}

bool clsTData::SetTDataZ(int dataType, std::vector<double> z) {
    if (!ValidSet(dataType)) return false;
    mZ[size_t(dataType)] = std::move(z);
    return true;
}

Variant clsTData::GetTData() const {
    // Slots of absent sets are left unassigned, so a receiver has to test an entry before using it
    // as an array.
    VBArray table(VarType::Variant, 0, kNumSets - 1, 0, 1);
    for (int s = 0; s < kNumSets; ++s) {
        if (mT[size_t(s)]) table.at<Variant>(s, 0) = Variant(VBArray::From(VarType::Double, 0, *mT[size_t(s)]));
        if (mZ[size_t(s)]) table.at<Variant>(s, 1) = Variant(VBArray::From(VarType::Double, 0, *mZ[size_t(s)]));
    }
    return Variant(std::move(table));
}

// The pointer refers to the vector inside mT. A later load, InitTData or ClearTables destroys that
// vector, so the pointer must not be kept across such calls.
const std::vector<double>* clsTData::TDataT(int s) const {
    return ValidSet(s) && mT[size_t(s)] ? &*mT[size_t(s)] : nullptr;
}

const std::vector<double>* clsTData::TDataZ(int s) const {
    return ValidSet(s) && mZ[size_t(s)] ? &*mZ[size_t(s)] : nullptr;
}

std::vector<double> clsTData::GetTDataT(int dataType) const {
    if (!ValidSet(dataType)) throw VBError::SubscriptOutOfRange(QStringLiteral("clsTData.GetTDataT"));
    if (!mT[size_t(dataType)]) throw VBError::TypeMismatch(QStringLiteral("clsTData.GetTDataT"));
    return *mT[size_t(dataType)];
}

std::vector<double> clsTData::GetTDataZ(int dataType) const {
    if (!ValidSet(dataType)) throw VBError::SubscriptOutOfRange(QStringLiteral("clsTData.GetTDataZ"));
    if (!mZ[size_t(dataType)]) throw VBError::TypeMismatch(QStringLiteral("clsTData.GetTDataZ"));
    return *mZ[size_t(dataType)];
}

VBArray clsTData::GetTParams(int dataType) const {
    if (!ValidSet(dataType)) throw VBError::SubscriptOutOfRange(QStringLiteral("clsTData.GetTParams"));
    if (!mParams[size_t(dataType)]) throw VBError::TypeMismatch(QStringLiteral("clsTData.GetTParams"));
    return *mParams[size_t(dataType)];
}

// The bounds of params are not checked. WriteTDataXml tests each index before it reads an entry,
// so a shorter array gives empty elements instead of a fault.
bool clsTData::SetTParams(int dataType, const VBArray& params) {
    if (!ValidSet(dataType)) return false;
    mParams[size_t(dataType)] = params;
    return true;
}

// Sets 1 to 3 must all have a Z array; an absent one ends the call with a type mismatch text and
// nothing is written.
void clsTData::AdjustTdatFiles(float zadj, QString& errmsg, bool writeFiles) {
    try {
        for (int s = 1; s <= 3; ++s) {
            if (!mZ[size_t(s)]) throw VBError::TypeMismatch();
            // The Single is widened, not rounded to its decimal text: an adjustment of 0.1 adds
            // about 0.10000000149.
            for (double& z : *mZ[size_t(s)]) z = z + double(zadj);
        }
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in AdjustTdatFiles: ") + Describe(e);
        return;
    }
    if (writeFiles) WriteAllTData(errmsg);
}

bool clsTData::ReadAllTData(QString& errmsg) {
    errmsg.clear();
    try {
        mLoadResults.fill(false);
        // Everything is dropped before reading, so a set that fails to load cannot leave older
        // curves behind. This includes set 0, which the loop below does not fill again.
        ClearTables();
        // A failed set does not stop the others. ReadTData clears errmsg at its start, so after
        // the loop the text belongs to set 3, and mLoadResults is the place to see which sets were
        // read.
        for (int s = 1; s <= 3; ++s) mLoadResults[size_t(s)] = ReadTData(s, errmsg);
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in ReadAllTData: ") + Describe(e);
        return false;
    }
}

bool clsTData::WriteAllTData(QString& errmsg) {
    try {
        mSaveResults.fill(false);
        // A set without Z values is passed over: its files stay as they are and its save result
        // stays false.
        for (int s = 1; s <= 3; ++s)
            if (mZ[size_t(s)]) mSaveResults[size_t(s)] = WriteTData(s, errmsg);
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in WriteAllTData: ") + Describe(e);
        return false;
    }
}

// Loads one set as a whole: times, Z values and parameters are either all present afterwards or
// all absent.
bool clsTData::ReadTData(int s, QString& errmsg) {
    errmsg.clear();
    const QString head = QStringLiteral("Error in ReadTData: ");
    try {
        mT[size_t(s)].reset();
        mZ[size_t(s)].reset();
        mParams[size_t(s)].reset();
        QString xmlMsg;
        if (!ReadTDataXml(s, xmlMsg)) {
            mParams[size_t(s)].reset();
            errmsg = head + xmlMsg;
            return false;
        }
        // The system spelling in path is kept for messages, and the resolved name in open is used
        // for file access.
        const QString path = SamplesPath(s);
        const QString open = OpenPath(path);
        QFileInfo info(open);
        // A set that fails stays absent, its parameters too.
        auto fail = [&](const QString& text) {
            mParams[size_t(s)].reset();
            errmsg = head + text;
            return false;
        };
        if (!info.isFile()) return fail(QStringLiteral("Missing Data file: ") + path);
        const VBArray& p = *mParams[size_t(s)];
        const Variant& vs = p.at<Variant>(kStartPt);
        const Variant& ve = p.at<Variant>(kEndPt);
        // A missing entry counts as 0. The 64-bit type keeps the subtraction below from
        // overflowing for any pair of 32-bit values.
        const int64_t start = vs.isEmpty() ? 0 : vs.toLong();
        const int64_t end = ve.isEmpty() ? 0 : ve.toLong();
        // Both ends are included: StartPt 1 and EndPt 500 give 500 points, and an EndPt just below
        // StartPt gives 0, which is refused. The size test below lets a 100-byte file claim up to
        // 1124 points.
        const int64_t n = end - start + 1;
        // A count the file cannot hold (far more points than it has bytes,
        // or more than any capture takes) is damage, not a size to allocate.
        if (n <= 0 || n > kMaxPoints || n > info.size() + 1024)
            return fail(QStringLiteral("Size of data array is incorrect."));
        QFile f(open);
        if (!f.open(QIODevice::ReadOnly)) throw VBError(75, QString(), QStringLiteral("Path/File access error"));
        const QByteArray text = f.readAll();
        // Filled with zeros because ParseSamples accepts a text with fewer pairs than n; the
        // entries it does not reach keep the value 0.
        std::vector<double> t(size_t(n), 0.0), z(size_t(n), 0.0);
        // The samples are parsed into local vectors and moved to the members only on success, so a
        // half-read file never shows in mT or mZ.
        if (!ParseSamples(text, t, z)) return fail(QStringLiteral("Tdat file is empty or corrupt: ") + path);
        mT[size_t(s)] = std::move(t);
        mZ[size_t(s)] = std::move(z);
        return true;
    } catch (const std::exception& e) {
        mParams[size_t(s)].reset();
        errmsg = head + Describe(e);
        return false;
    }
}

// The caller must make sure that the set has Z values, since mZ is dereferenced without a test.
// The XML element is written first, and when that fails the samples file is not touched.
bool clsTData::WriteTData(int s, QString& errmsg) {
    const QString head = QStringLiteral("Error in WriteTData: ");
    try {
        QString xmlMsg;
        if (!WriteTDataXml(s, xmlMsg)) {
            errmsg = head + QStringLiteral("TData write to XML file failed.");
            return false;
        }
        const QString path = SamplesPath(s);
        const std::vector<double> empty;
        const std::vector<double>& z = *mZ[size_t(s)];
        const std::vector<double>& t = mT[size_t(s)] ? *mT[size_t(s)] : empty;
        // SamplesText takes its line count from z and indexes t with it, so t must not be shorter.
        // Extra times are left out: 5 times and 3 Z values give 3 lines. An absent t counts as
        // length 0.
        if (t.size() < z.size()) throw VBError::SubscriptOutOfRange();
        // QSaveFile writes to a temporary file and puts it in place at commit, so a write that
        // fails midway leaves the former samples file intact.
        QSaveFile f(OpenPath(path));
        bool ok = f.open(QIODevice::WriteOnly);
        if (ok) ok = f.write(SamplesText(t, z)) >= 0;
        if (ok) ok = f.commit();
        if (!ok) {
            errmsg = head + QStringLiteral("Tdat Data write failed ") + path;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = head + Describe(e);
        return false;
    }
}

// Works on the files only and leaves the tables in memory alone, which is what lets InitTData load
// and delete in one call. Files that do not exist are skipped.
bool clsTData::KillAllTData(QString& errmsg) {
    try {
        QStringList paths{XmlPath()};
        for (int s = 0; s < kNumSets; ++s) paths << SamplesPath(s);
        for (const QString& p : paths) {
            const QString open = OpenPath(p);
            if (QFileInfo(open).isFile()) QFile::remove(open);
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in KillAllTData: ") + Describe(e);
        return false;
    }
}

// Updates one set's element inside the shared file. The existing document is loaded first so that
// the elements of the other sets survive the save.
bool clsTData::WriteTDataXml(int s, QString& errmsg) {
    try {
        if (!mParams[size_t(s)]) throw VBError::TypeMismatch();
        const VBArray& p = *mParams[size_t(s)];
        const QString path = OpenPath(XmlPath());
        QDomDocument doc;
        bool loaded = false;
        if (QFileInfo(path).isFile()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) loaded = bool(doc.setContent(&f));
            // A file that exists but cannot be opened takes this path as well as one that does not
            // parse.
            if (!loaded) {
                // Keep the damaged file under a name of its own.
                QString kept = path + QStringLiteral(".damaged");
                // Looks for the first free name, so earlier kept files are not overwritten:
                // ".damaged", then ".damaged2", ".damaged3" and so on.
                for (int i = 2; QFileInfo::exists(kept); ++i) kept = path + QStringLiteral(".damaged") + QString::number(i);
                // Windows does not rename a file that is still open through this handle.
                f.close();
                if (!QFile::rename(path, kept)) throw VBError(75, QString(), QStringLiteral("Path/File access error"));
                // A damaged parameter file is never replaced silently: it is
                // kept, the test log says so, and the owner can show it.
                mKeptDamaged = XmlPath() + kept.mid(path.size());
                modUtils::LogTest(QStringLiteral("Error in WriteTDataXml: ") + QStringLiteral("The damaged file ") +
                                  XmlPath() + QStringLiteral(" was kept as ") + mKeptDamaged +
                                  QStringLiteral(" and a new file was started."));
            }
        }
        // Reached with loaded false both when there was no file and when a damaged one was just
        // moved away; either way a new root is started.
        if (!loaded || doc.documentElement().isNull()) {
            doc = QDomDocument();
            doc.appendChild(doc.createElement(QStringLiteral("HeatingCharTest")));
        }
        QDomElement root = doc.documentElement();
        const QString name = SetName(s);
        QDomElement el = doc.createElement(name);
        auto child = [&](const char* tag, int index) {
            QDomElement c = doc.createElement(QString::fromLatin1(tag));
            // An index outside the array counts as an absent value, so the element is still
            // written, with empty text.
            const Variant v = index >= p.LBound() && index <= p.UBound() ? p.get(index) : Variant();
            c.appendChild(doc.createTextNode(ValueText(v)));
            el.appendChild(c);
        };
        child("NumCollections", kNumCollections);
        child("TimeInterval", kTimeInterval);
        child("StartPt", kStartPt);
        child("EndPt", kEndPt);
        if (s == 0) {
            child("AveragePower", kAveragePower);
            child("EquilibriumReached", kEquilibriumReached);
        }
        // One element per set: a later save replaces what an earlier one wrote.
        QDomElement old = root.firstChildElement(name);
        if (old.isNull()) {
            root.appendChild(el);
        } else {
            // The new element takes the place of the first one of its name, so any duplicates can
            // only follow it, and searching its later siblings finds them all.
            root.replaceChild(el, old);
            for (QDomElement dup = el.nextSiblingElement(name); !dup.isNull();) {
                // The next match is fetched before the removal, because a removed node no longer
                // has siblings to go on from.
                QDomElement next = dup.nextSiblingElement(name);
                root.removeChild(dup);
                dup = next;
            }
        }
        QSaveFile out(path);
        bool ok = out.open(QIODevice::WriteOnly);
        if (ok) ok = out.write(DocumentText(root)) >= 0;
        if (ok) ok = out.commit();
        if (!ok) throw VBError(75, QString(), QStringLiteral("Path/File access error"));
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in WriteTDataXml: ") + Describe(e);
        return false;
    }
}

// Opens and parses the whole file for one set, so a full load does this three times. The parsed
// array goes to mParams only on success.
bool clsTData::ReadTDataXml(int s, QString& errmsg) {
    QFile f(OpenPath(XmlPath()));
    if (!f.open(QIODevice::ReadOnly)) return false;
    VBArray params;
    const bool ok = ParseParams(f.readAll(), s, params, errmsg);
    if (ok) mParams[size_t(s)] = std::move(params);
    return ok;
}

// Changes params only when it returns true. A text that is not well-formed XML returns false and
// leaves errmsg as it was; a missing set or a failed conversion fills it.
bool clsTData::ParseParams(const QByteArray& xml, int s, VBArray& params, QString& errmsg) {
    QDomDocument doc;
    if (!doc.setContent(xml)) return false;
    const QString head = QStringLiteral("Error in ReadTDataXml: ");
    try {
        const QString name = SetName(s);
        const QDomElement el = doc.documentElement().firstChildElement(name);
        if (el.isNull()) {
            errmsg = head + QStringLiteral("DataSet ") + name + QStringLiteral(" not found.");
            return false;
        }
        // Entries whose element is missing stay empty, and this is not an error. ReadTData then
        // counts a missing StartPt or EndPt as 0.
        VBArray p = VBArray::Variants(0, 6);
        auto text = [&](const char* tag, QString* out) {
            const QDomElement c = el.firstChildElement(QString::fromLatin1(tag));
            if (c.isNull()) return false;
            *out = c.text();
            return true;
        };
        QString v;
        if (text("NumCollections", &v)) p.at<Variant>(kNumCollections) = Variant(VB::CInt(Variant(VB::Val(v))));
        if (text("TimeInterval", &v)) p.at<Variant>(kTimeInterval) = Variant(VB::CSng(Variant(VB::Val(v))));
        if (text("StartPt", &v)) p.at<Variant>(kStartPt) = Variant(int(VB::CLng(Variant(VB::Val(v)))));
        if (text("EndPt", &v)) p.at<Variant>(kEndPt) = Variant(int(VB::CLng(Variant(VB::Val(v)))));
        if (s == 0) {
            if (text("AveragePower", &v)) p.at<Variant>(kAveragePower) = Variant(VB::CSng(Variant(VB::Val(v))));
            // Converted from the text itself and not through Val, because this entry is stored as
            // a word, True or False.
            if (text("EquilibriumReached", &v)) p.at<Variant>(kEquilibriumReached) = Variant(VB::CBool(Variant(v.trimmed())));
        }
        params = std::move(p);
        return true;
    } catch (const std::exception& e) {
        errmsg = head + Describe(e);
        return false;
    }
}

// Reads numbers in turn as time, Z, time, Z. The text "0 1.5 0.1 2.5" gives t = {0, 0.1} and z =
// {1.5, 2.5}. Reading stops once the vectors are full, so text after that point is not examined.
bool clsTData::ParseSamples(const QByteArray& text, std::vector<double>& t, std::vector<double>& z) {
    const size_t n = std::min(t.size(), z.size());
    const char* p = text.constData();
    const char* end = p + text.size();
    size_t i = 0;
    bool half = false;   // a time read, its Z not yet
    bool any = false;
    while (i < n) {
        while (p < end && IsSep(*p)) ++p;
        if (p >= end) break;
        const char* q = p;
        while (q < end && !IsSep(*q)) ++q;
        double v = 0.0;
        const char* b = p;
        // std::from_chars does not accept a leading plus sign, so it is stepped over here.
        if (*b == '+') ++b;
        const auto r = std::from_chars(b, q, v, std::chars_format::general);
        // The number must fill the whole token, so "1.5abc" is refused, and "1E400" fails as out
        // of range. The finite test is needed because from_chars accepts "inf" and "nan" as
        // numbers.
        if (r.ec != std::errc() || r.ptr != q || !std::isfinite(v)) return false;
        if (!half) t[i] = v;
        else z[i++] = v;
        half = !half;
        any = true;
        p = q;
    }
    // A text that ends after a time without its Z is refused, and so is one without any number.
    return any && !half;
}

// Needs t to be at least as long as z; WriteTData checks this before the call.
QByteArray clsTData::SamplesText(const std::vector<double>& t, const std::vector<double>& z) {
    // Each line is what Print # t, z writes: t's text, blanks to the next
    // print zone of 14 columns (none when the text fills its zones), z's
    // text and CR LF. Written straight into one buffer: a file of a few
    // hundred thousand lines makes no text object per number.
    constexpr int kZone = 14;
    constexpr int kLineMax = 2 * (VB::kNumberCharsMax + 2) + kZone + 2;
    QByteArray out;
    // Sized once for the longest possible lines, because the loop writes through a raw pointer
    // without bounds checks. Longer number texts would need a larger kLineMax.
    out.resize(qsizetype(z.size()) * kLineMax);
    char* const begin = out.data();
    char* p = begin;
    for (size_t i = 0; i < z.size(); ++i) {
        char* const line = p;
        p = VB::PrintDoubleChars(p, t[i]);
        const int used = int(p - line);
        // Rounds the used width up to a multiple of 14: a text of 5 characters gets 9 blanks, one
        // of 14 gets none, and one of 15 gets 13 to reach column 28.
        for (int pad = (used + kZone - 1) / kZone * kZone - used; pad > 0; --pad) *p++ = ' ';
        p = VB::PrintDoubleChars(p, z[i]);
        *p++ = '\r';
        *p++ = '\n';
    }
    out.truncate(qsizetype(p - begin));
    return out;
}
