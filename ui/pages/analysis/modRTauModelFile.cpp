/*
 * Turns a list of stage resistances and time constants into resistances and capacitances, and
 * hands back an error text instead of throwing. The input is read and checked in memory before the
 * output is opened, so a refused file leaves an earlier result alone. The header line found while
 * reading supplies the stage count and is also copied to the output.
 */
#include "ui/pages/analysis/modRTauModelFile.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "platform/folders/Folders.h"

#include <vector>

namespace modRTauModelFile {

namespace {
const QString kCauer = QStringLiteral("CauerRC:");
const QString kFoster = QStringLiteral("FosterRC:");
}  // namespace

// The Cauer marker is looked for first and the Foster one if it is absent; a line with neither
// gives 0, which the reader refuses. After the marker "2.5" gives 2 and "3.5" gives 4.
double HeaderStageCount(const QString& headerLine) {
    int k = headerLine.indexOf(kCauer);
    int len = kCauer.size();
    if (k < 0) {
        k = headerLine.indexOf(kFoster);
        len = kFoster.size();
    }
    if (k < 0) return 0;
    return VB::RoundHalfEven(VB::Val(headerLine.mid(k + len)));
}

QString ReadRTauFile(const QString& basePath) {
    const QString inPath = Folders::Resolve(basePath + QStringLiteral("_RTModel") + QStringLiteral(".txt"));
    const QString outPath = Folders::Resolve(basePath + QStringLiteral("_RCModel") + QStringLiteral(".txt"));
    try {
        QString header;
        std::vector<double> R, tau;
        double stages = 0;
        {
            // The inner block ends the input file's life before the output is opened.
            VB::TextFile in(inPath, VB::OpenMode::Input);
            bool found = false;
            while (!in.Eof()) {
                header = in.LineInput();
                if (header.contains(kCauer) || header.contains(kFoster)) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return QStringLiteral(
                    "Error: This model file is missing the required Cauer or Foster model file format.");
            stages = HeaderStageCount(header);
            if (stages < 1) return QStringLiteral("Model file has zero stages.");
            // Tested while still a double, so the cast to int cannot overflow. 301 stages pass;
            // 302 throw, and the handler below turns that into the returned text.
            if (stages > double(kMaxStages)) throw VBError::SubscriptOutOfRange();
            const int n = int(stages);
            R.assign(size_t(n), 0.0);
            tau.assign(size_t(n), 0.0);
            for (int i = 0; i < n; ++i) {
                if (in.Eof())
                    return QStringLiteral("Error: R,Tau model file does not have ") +
                           VB::Format(Variant(stages), QStringLiteral("#")) + QStringLiteral(" stages as specified.");
                R[size_t(i)] = in.InputNumber();
                tau[size_t(i)] = in.InputNumber();
            }
        }
        // A stage without a positive resistance has no capacitance: the
        // file is refused whole rather than written in part.
        for (size_t i = 0; i < R.size(); ++i)
            if (!(R[i] > 0))
                return QStringLiteral("Error: R,Tau model file stage ") + QString::number(i + 1) +
                       QStringLiteral(" does not have a positive resistance.");
        // Written beside the target and renamed into place on Close.
        VB::TextFile out(outPath, VB::OpenMode::Output);
        out.PrintLine(header);
        // Each R is positive by now, so the division is defined: R = 2 and tau = 0.5 give "2" and
        // 0.25.
        for (size_t i = 0; i < R.size(); ++i)
            out.Print({Variant(R[i]), VB::PrintSemicolon, Variant(tau[i] / R[i])});
        out.Close();
        return QString();
    } catch (const std::exception& e) {
        return ErrorText::ErrorIn(QStringLiteral("ReadRTauFile"), e);
    }
}

}  // namespace modRTauModelFile
