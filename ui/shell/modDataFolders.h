// Data folders of the tests, the file tag of each graph type and the paths of
// graph pictures and graph data files next to the test data they show.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace modDataFolders {

// The file tag of a graph type ("_dTj", "_HtgSim", ...; empty for the rest).
QString AnalysisSuffix(int32_t graphType);
// The data sub-folder of gCurrTestType; empty when the test type has none.
QString CurrentTestDataDir();
// Folder by graph type below gDataDir (created, one level), then base name +
// tag + extra tag + extension; with unique the first free "_n" variant. The
// path is resolved (separators and the spelling of existing folders), ready to
// open; empty when no folder can be made out for the graph type.
QString GraphFilePath(int32_t graphType, const QString& baseName, const QString& extraTag, const QString& extension,
                      int16_t unique, const QString& subFolder);
// The name the graph and run pages use for it.
inline QString SaveGraphFiles(int32_t graphType, const QString& baseName, const QString& extraTag,
                              const QString& extension, int16_t unique, const QString& subFolder) {
    return GraphFilePath(graphType, baseName, extraTag, extension, unique, subFolder);
}
// The first of stem + "_Res.txt", stem + "_1_Res.txt", ... that does not
// exist in the current setup's resistance folder.
QString NextResDataFileName(const QString& dataFileName);
// The name of the folder holding the path's last element.
QString ParentFolderName(const QString& path);
// Drops an extension in the last four characters; file name = after the last
// separator, folder name = the folder holding it.
void SplitFolderAndName(const QString& path, QString& folderName, QString& fileName);

// What the analysis pages tell the graph paths: the data-folder names of the
// power-derating and SOA pages and the SOA apex-coordinates writer of the
// chart framework. Registered by those pages; unset sources make their step
// fail, which the path routine skips.
struct AnalysisFolderSources {
    std::function<QString()> PwrDerateDataFolderName;
    std::function<QString()> SOAdataFolderName;
    std::function<void(const QString& folder, const QString& baseName)> WriteSOACoords;
};
void SetAnalysisFolderSources(const AnalysisFolderSources& sources);

}  // namespace modDataFolders
