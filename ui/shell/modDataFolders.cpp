/*
 * Works out the folders and names under which graph files and result files are stored.
 * GraphFilePath chooses a folder below gDataDir by graph type, using the folder table in the
 * global state, and appends the base name, the tag from AnalysisSuffix and the extension. Graph
 * types 17, 18 and 47 depend on callbacks that must have been registered with
 * SetAnalysisFolderSources before. A folder lookup that fails raises nothing to the caller; it
 * shows as an empty result or a fallback folder. ParentFolderName and SplitFolderAndName work on
 * the path text alone.
 */
#include "ui/shell/modDataFolders.h"

#include "common/VBConv.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFileInfo>

namespace modDataFolders {

namespace {

AnalysisFolderSources gSources;

// Each caller here runs this inside a try block, so a lookup that throws ends as an empty or
// fallback folder there.
QString TestDir(int index) {
    const Variant& dirs = modGlobals::G().gTestDirs;
    return VB::CStr(dirs.array().get(index));
}

bool IsSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// Searches backwards from the character in front of `before`, or from the end when it is negative.
// In "a\b/c" the plain call gives 3, and with before = 3 it gives 1.
int LastSeparator(const QString& s, int before = -1) {
    for (int i = (before < 0 ? int(s.size()) : before) - 1; i >= 0; --i)
        if (IsSeparator(s.at(i))) return i;
    return -1;
}

}  // namespace

// Replaces all three callbacks together, so a caller that fills in just one clears the other two.
void SetAnalysisFolderSources(const AnalysisFolderSources& sources) { gSources = sources; }

// Tags and folders are separate tables. Types 17, 18, 30 and 47 have a folder in GraphFilePath but
// no tag, so their names rest on base name and extra tag; 9, 10, 44 and 45 have a tag but take the
// default folder. A new type may need an entry in both.
QString AnalysisSuffix(int32_t graphType) {
    switch (graphType) {
        case 1: return QStringLiteral("_dTj");
        case 2: return QStringLiteral("_mdTj");
        case 3: return QStringLiteral("_I");
        case 4: return QStringLiteral("_V");
        case 5: return QStringLiteral("_Tj");
        case 6: return QStringLiteral("_mTj");
        case 7: return QStringLiteral("_HistoT");
        case 8: return QStringLiteral("_HistoZ");
        case 9: return QStringLiteral("_Hc");
        case 10: return QStringLiteral("_HcLg");
        case 11: return QStringLiteral("_C_HtgSim");
        case 12: return QStringLiteral("_C_HtgSimLg");
        case 13: return QStringLiteral("_WavSim");
        case 14: return QStringLiteral("_CPSq");
        case 15: return QStringLiteral("_CPSqLg");
        case 20: return QStringLiteral("_SSPow");
        case 21: case 22: return QStringLiteral("_SSAir");
        case 28: return QStringLiteral("_PDSq");
        case 29: return QStringLiteral("_PDSqLg");
        case 31: case 32: case 38: case 39: return QStringLiteral("_HtgSim");
        case 33: return QStringLiteral("_TZPreProc");
        case 34: return QStringLiteral("_TZFilt");
        case 35: return QStringLiteral("_TZMets");
        case 36: return QStringLiteral("_TZDiscrete");
        case 37: return QStringLiteral("_CoolDowns");
        case 40: return QStringLiteral("_DSF");
        case 43: return QStringLiteral("_TZZModel");
        case 44: return QStringLiteral("_CSF");
        case 45: return QStringLiteral("_RCModel");
        case 50: return QStringLiteral("_PCycZrel");
        case 52: return QStringLiteral("_PCycSim");
        default: return QString();
    }
}

// Gives the bare table entry without the setup folder, which GraphFilePath adds. An empty result
// is no error there: types 1, 3 and 4 then go to gDataDir + subFolder.
QString CurrentTestDataDir() {
    int dir = -1;
    switch (modGlobals::G().gCurrTestType) {
        case kTestCalib: dir = kDirCalib; break;
        case kTestResist: dir = kDirResist; break;
        case kTestPulse: dir = kDirPulse; break;
        case kTestSurge: dir = kDirSurge; break;
        case kTestHeatingChar: dir = kDirHeating; break;
        default: return QString();
    }
    try {
        return TestDir(dir);
    } catch (...) {
        return QString();
    }
}

QString GraphFilePath(int32_t graphType, const QString& baseName, const QString& extraTag, const QString& extension,
                      int16_t unique, const QString& subFolder) {
    const auto& g = modGlobals::G();
    // Each case assigns the folder in one statement, so an exception on the way leaves it empty
    // and the function returns an empty path.
    QString folder;
    // Each step that fails is skipped and the next one runs.
    try {
        const QString sub = subFolder + QStringLiteral("/");
        switch (graphType) {
            case 30: folder = g.gDataDir + TestDir(kDirCalib); break;
            case 23: case 24: case 25: folder = g.gDataDir + TestDir(kDirTcLogging); break;
            case 1: case 3: case 4: folder = g.gDataDir + CurrentTestDataDir() + sub; break;
            case 7: case 8: folder = g.gDataDir + TestDir(kDirPulse) + sub; break;
            case 13: case 14: case 15: case 28: case 29: folder = g.gDataDir + TestDir(kDirWaveform) + sub; break;
            case 2: case 5: case 6: case 20: case 21: case 22: folder = g.gDataDir + TestDir(kDirResist) + sub; break;
            case 17: case 18:
                // This gets no further than the catch below; the caller just sees an empty path
                // while the page has not registered its callback.
                if (!gSources.PwrDerateDataFolderName) throw VBError(91, QString(), QStringLiteral("Object variable not set"));
                folder = g.gDataDir + TestDir(kDirAnalysis) + gSources.PwrDerateDataFolderName() + QStringLiteral("/");
                break;
            case 47:
                if (!gSources.SOAdataFolderName) throw VBError(91, QString(), QStringLiteral("Object variable not set"));
                folder = g.gDataDir + TestDir(kDirAnalysis) + gSources.SOAdataFolderName() + QStringLiteral("/");
                break;
            case 11: case 12: case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
            case 40: case 41: case 42: case 43:
                folder = g.gDataDir + TestDir(kDirHeating) + sub;
                break;
            case 50: case 52: folder = g.gDataDir + TestDir(kDirPwrCycle) + sub; break;
            default: {
                QString compare;
                // A compare folder takes the place of subFolder here: with "Cmp" set and subFolder
                // "S1", the files go to "Cmp/" below the heating folder.
                if (!g.gCompareFolder.isEmpty() && !g.gCompareFolder.isNull()) compare = VB::CStr(g.gCompareFolder);
                folder = g.gDataDir + TestDir(kDirHeating) + (compare.isEmpty() ? subFolder : compare) +
                         QStringLiteral("/");
                break;
            }
        }
    } catch (...) {
    }
    // Without a folder there is no place for the file: a bare name would
    // land wherever the program happens to run.
    if (folder.isEmpty()) return QString();
    // The folder table spells its names as the system does ("Analysis\"):
    // the path handed out is the one they stand for on this machine.
    QString dir = Folders::Resolve(folder);
    // The file name is appended directly, so without the separator "Data/S1" and "x" would become
    // "Data/S1x".
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    if (graphType == 47) {
        try {
            // Asking for a path of type 47 has a side effect: the registered writer is called with
            // the folder and base name. If it throws, the path is still returned.
            if (gSources.WriteSOACoords) gSources.WriteSOACoords(dir, baseName);
        } catch (...) {
        }
    }
    try {
        // One level is created, and a failure is not reported; the caller notices it when opening
        // the file.
        if (!QFileInfo(dir).isDir()) QDir().mkdir(dir);
    } catch (...) {
    }
    // The extension must bring its own dot: base "S1", type 5, extra tag "_a" and ".jpg" give
    // "S1_Tj_a.jpg".
    const QString name = baseName + AnalysisSuffix(graphType) + extraTag;
    if (unique) return Folders::Resolve(modFileUtils::UniqueFileName(dir + name, extension));
    return Folders::Resolve(dir + name + extension);
}

QString NextResDataFileName(const QString& dataFileName) {
    if (dataFileName.isEmpty()) return QString();
    const QString tag = QStringLiteral("_Res.txt");
    const int p = VB::InStr(dataFileName, tag);
    if (p == 0) return dataFileName;
    // InStr counts from 1 and gives 0 for no match. For "S1_Res.txt" p is 3, so the stem is the
    // first two characters, "S1". Text after the tag is dropped.
    const QString stem = dataFileName.left(p - 1);
    const auto& g = modGlobals::G();
    QString setup;
    try {
        setup = VB::CStr(g.gSetupData.array().get(kSFileName));
    } catch (...) {
    }
    QString folder;
    try {
        folder = g.gDataDir + TestDir(kDirResist) + setup + QStringLiteral("/");
    } catch (...) {
        // When the resistance folder cannot be looked up, the search for taken names runs in the
        // data folder itself.
        folder = g.gDataDir;
    }
    QString candidate = stem + tag;
    // With "S1_Res.txt" and "S1_1_Res.txt" present the result is "S1_2_Res.txt", without its
    // folder. Nothing is created, so a second call gives the same name until the file is written.
    for (int n = 1; QFileInfo::exists(Folders::Resolve(folder + candidate)); ++n)
        candidate = stem + QStringLiteral("_") + QString::number(n) + tag;
    return candidate;
}

// "Data/S1/x.txt" gives "S1", and so does "S1/x.txt", where the folder is the first element. A
// path without a separator gives an empty string.
QString ParentFolderName(const QString& path) {
    const int last = LastSeparator(path);
    if (last < 0) return QString();
    const QString rest = path.left(last);
    const int prev = LastSeparator(rest);
    return prev < 0 ? rest : rest.mid(prev + 1);
}

void SplitFolderAndName(const QString& path, QString& folderName, QString& fileName) {
    QString p = path;
    const int dot = VB::Right(p, 4).indexOf(QLatin1Char('.'));
    // The dot's place within the last four characters is turned into a place in the whole path:
    // for "a/x.md" it is 1, so 6 - 4 + 1 = 3 characters remain, "a/x". The min keeps this right
    // for paths shorter than four, and a longer extension such as ".json" is not cut.
    if (dot >= 0) p = p.left(p.size() - std::min<int>(4, int(p.size())) + dot);
    // At most nine separators count; in a deeper path the ninth is the last.
    QList<int> seps;
    for (int i = 0; i < p.size() && seps.size() < 9; ++i)
        if (IsSeparator(p.at(i))) seps << i;
    // Without a separator neither output is written, so both keep what the caller put in.
    if (seps.isEmpty()) return;
    const int last = seps.last();
    fileName = p.mid(last + 1);
    // The folder is the text between the last two separators: "a/b/x" gives "b". With a single
    // separator it is everything in front of it.
    folderName = seps.size() >= 2 ? p.mid(seps.at(seps.size() - 2) + 1, last - seps.at(seps.size() - 2) - 1)
                                  : p.left(last);
}

}  // namespace modDataFolders
