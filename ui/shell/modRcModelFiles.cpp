/*
 * Reads and writes text files holding an RC network in two forms, a Cauer and a Foster section,
 * each a keyword line with a stage count followed by R and C pairs. ReadRcModelFile looks for both
 * sections first; when only Foster is there, it has the registered conversion compute the Cauer
 * form and rewrites the file with both before it reads the section asked for. Reading can
 * therefore change the file. Read failures come back as text, write failures appear in a message
 * box.
 */
#include "ui/shell/modRcModelFiles.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"

#include <QRegularExpression>

namespace modRcModelFiles {

namespace {

// Empty until SetFosterToCauer is called; AppendCauerRcToFile tests it before use and reports its
// absence.
FosterToCauerFn gFosterToCauer;

const QString kCauer = QStringLiteral("CauerRC:");
const QString kFoster = QStringLiteral("FosterRC:");

// Raises error 13 for text that is no number; ReadRcModelFile turns the exception into its
// returned text.
double NumberOf(const QString& text) {
    const auto v = VB::ParseNumber(text.trimmed());
    if (!v) throw VBError(13, QStringLiteral("ReadRcModelFile"), QStringLiteral("Type mismatch"));
    return *v;
}

// Reads one section into R and C. found/n are set only when the section is
// there; the error text is returned ("" when none). Raises on read failures.
QString ReadSection(const QString& path, const QString& keyword, std::vector<double>& R, std::vector<double>& C,
                    int& n, bool& found) {
    VB::TextFile f(path, VB::OpenMode::Input);
    for (;;) {
        const QString line = f.LineInput();
        if (line.startsWith(keyword)) {
            // The count is checked as read, before it becomes an int; a count
            // beyond the tables ends where they end.
            const double stages = VB::RoundHalfEven(NumberOf(line.mid(keyword.size())));
            // Written as a negated test so that a NaN is refused too. Rounding comes first, half
            // to even: 0.5 becomes 0 and is refused, 2.5 becomes 2.
            if (!(stages >= 1))
                return QStringLiteral("Model file has only") + VB::Format(Variant(stages), QStringLiteral("#")) +
                       QStringLiteral(" stages.");
            // One more than the tables hold is enough to make the loop reach the subscript check
            // below, and a huge count such as 1e30 is never converted to int, which would be
            // undefined.
            const int count = stages > double(kMaxStages) ? kMaxStages + 1 : int(stages);
            // The stage values: numbers separated by blanks, commas or line ends.
            static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
            // The items run to the end of the file, a following section included, but only the
            // first two per stage are converted. With a count of 2, "0.1 0.2 0.3 0.4" gives R =
            // 0.1, 0.3 and C = 0.2, 0.4.
            const QStringList items = f.ReadToEnd().split(separators, Qt::SkipEmptyParts);
            int k = 0;
            for (int i = 0; i < count; ++i) {
                if (k >= items.size())
                    return QStringLiteral("Error: RC model file does not have ") +
                           VB::Format(Variant(stages), QStringLiteral("#")) + QStringLiteral(" stages.");
                if (i >= int(R.size()) || i >= int(C.size()))
                    throw VBError(9, QStringLiteral("ReadRcModelFile"), QStringLiteral("Subscript out of range"));
                R[size_t(i)] = NumberOf(items.at(k++));
                // A file ending before an R returns the message above, while one ending between an
                // R and its C raises error 62.
                if (k >= items.size())
                    throw VBError(62, QStringLiteral("ReadRcModelFile"), QStringLiteral("Input past end of file"));
                C[size_t(i)] = NumberOf(items.at(k++));
            }
            // Set only after all stages are read, so on a failure count and flag keep their old
            // values although R and C may be partly overwritten.
            n = count;
            found = true;
            return QString();
        }
        // Tested after the keyword, so a heading on the last line is still recognised.
        if (f.Eof()) return QString();
    }
}

// Writes the whole file anew, so both networks must be passed even when only one is new. A list
// shorter than its count makes at() throw, which the callers catch.
void WriteSections(const QString& path, const std::vector<double>& cR, const std::vector<double>& cC,
                   const std::vector<double>& fR, const std::vector<double>& fC, size_t nCauer, size_t nFoster) {
    VB::TextFile f(path, VB::OpenMode::Output);
    f.Print({Variant(kCauer), VB::PrintSemicolon, Variant(int16_t(nCauer))});
    for (size_t i = 0; i < nCauer; ++i) f.Print({Variant(cR.at(i)), VB::PrintSemicolon, Variant(cC.at(i))});
    f.Print({Variant(kFoster), VB::PrintSemicolon, Variant(int16_t(nFoster))});
    for (size_t i = 0; i < nFoster; ++i) f.Print({Variant(fR.at(i)), VB::PrintSemicolon, Variant(fC.at(i))});
    f.Close();
}

}  // namespace

void SetFosterToCauer(FosterToCauerFn fn) { gFosterToCauer = std::move(fn); }

QString RcModelFileName(const QString& name) {
    // A name already carrying the mark is returned unchanged, without adding an extension: "D1"
    // becomes "D1_RCModel.txt", "D1_RCModel" stays as it is.
    return name.contains(QStringLiteral("_RCModel")) ? name : name + QStringLiteral("_RCModel") + QStringLiteral(".txt");
}

QString ReadRcModelFile(const QString& fileName, std::vector<double>& R, std::vector<double>& C, int16_t& n,
                        bool bCauer) {
    const QString path = Folders::Resolve(RcModelFileName(fileName));
    try {
        // ReadSection stores by index and never grows the tables, so they need their full size
        // before each read.
        R.assign(kMaxStages, 0.0);
        C.assign(kMaxStages, 0.0);
        int count = 0;
        bool cauerFound = false, fosterFound = false;
        QString err = ReadSection(path, kCauer, R, C, count, cauerFound);
        if (!err.isEmpty()) return err;
        // Reads into the same tables as the Cauer pass, so when Foster is found they hold its
        // values, which the conversion below relies on.
        err = ReadSection(path, kFoster, R, C, count, fosterFound);
        if (!err.isEmpty()) return err;
        if (!cauerFound && !fosterFound) return QStringLiteral("No Cauer or Foster models found.");
        if (fosterFound && !cauerFound) {
            // The conversion takes the number of stages from the size of the lists, so the unused
            // tail is cut off first and restored afterwards for the next read.
            R.resize(size_t(count));
            C.resize(size_t(count));
            AppendCauerRcToFile(R, C, path);
            R.resize(kMaxStages, 0.0);
            C.resize(kMaxStages, 0.0);
        }
        bool found = false;
        // Reads the file again because the tables may hold the other network, or the Cauer section
        // may have just been added. If the conversion failed, a Cauer request ends in "No Cauer
        // model found." while a Foster request still succeeds.
        err = ReadSection(path, bCauer ? kCauer : kFoster, R, C, count, found);
        if (err.isEmpty() && !found) {
            // The other network is no answer: a caller would take its stages
            // for the ones it asked for.
            R.clear();
            C.clear();
            n = 0;
            return bCauer ? QStringLiteral("No Cauer model found.") : QStringLiteral("No Foster model found.");
        }
        R.resize(size_t(count));
        C.resize(size_t(count));
        n = int16_t(count);
        return err;
    } catch (const std::exception& e) {
        return ErrorText::ErrorIn(QStringLiteral("ReadRcModelFile"), e);
    }
}

void WriteFosterCauerRcModelFile(const QString& fileName, const std::vector<double>& cauerR,
                                 const std::vector<double>& cauerC, const std::vector<double>& fosterR,
                                 const std::vector<double>& fosterC) {
    // Only the R lists are compared; their common size becomes the stage count of both sections.
    if (cauerR.size() != fosterR.size()) {
        Desktop::MsgBox(QStringLiteral("Error in WriteFosterCauerRcModelFile: Cauer and Foster RC models do not have "
                                       "equal numbers of stages"),
                        Desktop::vbOKOnly);
        return;
    }
    try {
        const size_t n = fosterR.size();
        WriteSections(Folders::Resolve(RcModelFileName(fileName)), cauerR, cauerC, fosterR, fosterC, n, n);
    } catch (const std::exception& e) {
        Desktop::MsgBox(ErrorText::ErrorIn(QStringLiteral("WriteFosterCauerRcModelFile"), e), Desktop::vbExclamation);
    }
}

void AppendCauerRcToFile(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                         const QString& fileName) {
    // The result lists start with one zero per Foster stage; the Cauer count written later is the
    // size of cauerR after the conversion.
    std::vector<double> cauerR(fosterR.size(), 0.0), cauerC(fosterR.size(), 0.0);
    QString msg;
    if (gFosterToCauer) {
        try {
            msg = gFosterToCauer(fosterR, fosterC, cauerR, cauerC);
        } catch (const std::exception& e) {
            msg = ErrorText::ErrorIn(QStringLiteral("AppendCauerRcToFile"), e);
        }
    } else {
        msg = QStringLiteral("Error in AppendCauerRcToFile: no Foster to Cauer conversion is available.");
    }
    // Any text from the conversion counts as failure, and returning here leaves the file
    // untouched, its Foster section included.
    if (!msg.isEmpty()) {
        Desktop::MsgBox(msg, Desktop::vbExclamation);
        return;
    }
    try {
        WriteSections(Folders::Resolve(fileName), cauerR, cauerC, fosterR, fosterC, cauerR.size(), fosterR.size());
    } catch (const std::exception& e) {
        Desktop::MsgBox(ErrorText::ErrorIn(QStringLiteral("AppendCauerRcToFile"), e), Desktop::vbExclamation);
    }
}

}  // namespace modRcModelFiles
