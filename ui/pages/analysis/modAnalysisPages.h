// The registration of the analysis pages by name in the program's page
// registry (the main page's), and the opening of a page by its name, so the
// analysis menu and the pages that hand over to one another find each page
// once it is part of the program. Each page adds its one line to
// RegisterPages() and UnregisterPages().
#pragma once

#include <QString>

#include <cstdint>

class Form;

namespace modAnalysisPages {

// True when a page of that name is registered.
bool HasPage(const QString& pageName);
// The page of that name (made on first use), or null when none is registered.
Form* Page(const QString& pageName);
// GoToPage from the calling page to the page of that name; False (nothing
// happens) when no such page is registered.
bool GoToPage(Form* callingPage, const QString& pageName);

// The server's instruction text of an analysis task (clsSystem.GetTaskInfo),
// empty when there is no server or it cannot give one.
QString TaskInfoText(int16_t taskType);

void RegisterPages();
void UnregisterPages();

}  // namespace modAnalysisPages
