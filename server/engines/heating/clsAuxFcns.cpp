#include "server/engines/heating/clsAuxFcns.h"

#include "common/VBError.h"
#include "server/core/config/modFiles.h"

namespace {

[[noreturn]] void NotAvailable(const char* member) {
    throw VBError(445, QStringLiteral("clsAuxFcns.") + QString::fromLatin1(member),
                  QStringLiteral("This auxiliary task is not available in this version of the test server."));
}

} // namespace

clsAuxFcns::clsAuxFcns() = default;
clsAuxFcns::~clsAuxFcns() = default;

void clsAuxFcns::GetResistMatrix(Variant&, Variant&, Variant&) { NotAvailable("GetResistMatrix"); }
void clsAuxFcns::Run(Variant&) { NotAvailable("Run"); }
void clsAuxFcns::AbortRun() { NotAvailable("AbortRun"); }
bool clsAuxFcns::RUNNING() { return false; }
void clsAuxFcns::Review(const QString&, Variant&) { NotAvailable("Review"); }

void clsAuxFcns::RunSpectriLightTestForm(VBArray& retCode) { modFiles::SpectriLightRequest(retCode); }
