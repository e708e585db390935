// Makes the thermal resistance pages reachable: the main page's Thermal
// Resistance button opens the set-up page. The pages of the test areas and
// the resistance pages the others hand over to (the recalibration and run
// pages, the graph page, the accuracy estimate, the key-code window) are
// found here by name; a page without a factory is not part of this build yet,
// and the buttons leading to it stay greyed.
#pragma once

#include <QString>

#include <functional>

class Form;

namespace modResistPages {

void RegisterPages();
void UnregisterPages();

// A page by its name; null when none is registered.
using PageFactory = std::function<Form*()>;
void SetPageFactory(const QString& pageName, PageFactory factory);
Form* Page(const QString& pageName);

// The name of the file in gDataDir + subFolder whose name equals `file` in
// any case (a definition file copied from another instrument may differ in
// case), or `file` itself when there is none.
QString ExistingNameAnyCase(const QString& subFolder, const QString& file);

}  // namespace modResistPages
