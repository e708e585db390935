// The Foster-to-Cauer conversion of Quorvane's RC model files, done by the
// test server's RC-model task (GetCauerForm of gTestMgr's TaskRCModel). It is
// the converter the RC model file writer uses (modRcModelFiles), so Foster-only
// files are completed whether or not a model page was ever opened.
#pragma once

#include <QString>

#include <vector>

namespace modRcModelService {

// Fills cauerR and cauerC (sized like fosterR) with the Cauer ladder of the
// zero-based Foster network. Returns "" on success, else the error: the
// server's refusal (its UserMsg text), a failure of the call, or a ladder that
// came back as it was passed (nothing converted).
QString FosterToCauer(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                      std::vector<double>& cauerR, std::vector<double>& cauerC);

// Makes FosterToCauer the converter of modRcModelFiles.
void Register();

}  // namespace modRcModelService
