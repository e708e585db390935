// The graph data file readers on any bytes: the same input stored once as the
// XML form and once as the INI-style twin and read back. A damaged, truncated
// or oversized file is refused with False and its message; what is read has
// as many x as y values, and nothing is sized by a count the file does not hold.
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "platform/profile/Profile.h"
#include "ui/graphing/GraphDataFiles.h"

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    const QString xml = kestrel::fuzz::WriteInput(QStringLiteral("Graphs/fuzz.xml"), data, size);
    kestrel::fuzz::WriteInput(QStringLiteral("Graphs/fuzz.dat"), data, size);
    Profile::ClearCache();
    try {
        int graphType = 0;
        QString setup, err;
        QVector<double> x, y;
        std::vector<Variant> mets;
        if (modGraphics::ReadGraphXml(graphType, xml, setup, x, y, mets, err))
            kestrel::fuzz::FuzzCheck(x.size() == y.size(), "an XML graph whose x and y differ in length");
        else
            kestrel::fuzz::FuzzCheck(!err.isEmpty(), "an XML graph refused without a message");
        QVector<double> dx, dy;
        if (modGraphics::GraphDatFile(true, 0, xml, QString(), dx, dy, mets, err))
            kestrel::fuzz::FuzzCheck(dx.size() == dy.size(), "a twin whose x and y differ in length");
    } catch (const VBError&) {
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_graph_data_files, Init, FuzzOne)
