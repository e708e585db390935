/*
 * Sends a Foster network to the test server's RC-model task and reads the Cauer ladder back from
 * the array that carried the request. The vectors travel as double arrays in slots 1 to 4 of a
 * variant array: Foster R and C, then Cauer R and C. The reply replaces the caller's ladder only
 * after it has passed the checks on refusals, size and change. Register must have run before
 * modRcModelFiles can use the conversion.
 */
#include "ui/shell/modRcModelService.h"

#include "common/ErrorText.h"
#include "interface/Rpc.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsTestMgr.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modRcModelFiles.h"

namespace modRcModelService {

namespace {

const QString kName = QStringLiteral("FosterToCauer");

Variant Doubles(const std::vector<double>& v) {
    VBArray a = VBArray::Doubles(0, int(v.size()) - 1);
    for (size_t i = 0; i < v.size(); ++i) a.at<double>(int(i)) = v[i];
    return Variant(std::make_shared<VBArray>(std::move(a)));
}

// A variant without an array gives an empty vector, which fails the checks in FosterToCauer.
std::vector<double> FromArray(const Variant& v) {
    std::vector<double> out;
    if (!v.isArray()) return out;
    const VBArray& a = v.array();
    for (int i = a.LBound(); i <= a.UBound(); ++i) out.push_back(a.get(i).toDouble());
    return out;
}

}  // namespace

QString FosterToCauer(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                      std::vector<double>& cauerR, std::vector<double>& cauerC) {
    try {
        auto& g = modGlobals::G();
        if (!g.gTestMgr) return ErrorText::ErrorIn(kName, QStringLiteral("the test server is not available"));
        std::shared_ptr<_clsRCModel> task = g.gTestMgr->TaskRCModel();
        if (!task) return ErrorText::ErrorIn(kName, QStringLiteral("the RC model task is not available"));
        if (cauerR.size() != fosterR.size()) cauerR.assign(fosterR.size(), 0.0);
        if (cauerC.size() != fosterR.size()) cauerC.assign(fosterR.size(), 0.0);
        // The server tells a refusal only through its message event.
        QStringList refusals;
        // refusals is declared before sink, so it outlives the handler that captures it by
        // reference, even when the call throws.
        Rpc::WithEvents<_clsRCModel> sink;
        sink.events().onUserMsg = [&refusals](QString& msg) { refusals << msg; };
        sink.Set(task);
        VBArray io = VBArray::Variants(1, 4);
        io.set(1, Doubles(fosterR));
        io.set(2, Doubles(fosterC));
        io.set(3, Doubles(cauerR));
        io.set(4, Doubles(cauerC));
        Variant indata(std::make_shared<VBArray>(std::move(io)));
        Variant retData;
        task->GetCauerForm(indata, retData);
        sink.Reset();
        if (!refusals.isEmpty()) return refusals.join(QStringLiteral(" "));
        const VBArray& back = indata.array();
        const std::vector<double> r = FromArray(back.get(3)), c = FromArray(back.get(4));
        // An empty Foster network ends here too: the returned and the passed ladder are both empty
        // and therefore equal.
        if (r.size() != fosterR.size() || c.size() != fosterR.size() || (r == cauerR && c == cauerC))
            return ErrorText::ErrorIn(kName, QStringLiteral("the server returned no Cauer ladder"));
        cauerR = r;
        cauerC = c;
        // The ladder is already stored at this point, so a text in retData reaches the caller
        // together with filled arrays.
        return retData.isEmpty() ? QString() : retData.toString();
    } catch (const std::exception& e) {
        return ErrorText::ErrorIn(kName, e);
    }
}

void Register() { modRcModelFiles::SetFosterToCauer(&FosterToCauer); }

}  // namespace modRcModelService
