// Navigation between the full-screen pages of Quorvane: a stack of 21 page
// slots with the main page at its bottom, the previous page, the first show of
// the main page, the page caption and the quit question.
//
// The navigation routines never hide or unload the page that is left; the new
// page is shown modeless at the same position, on top of it.
#pragma once

#include <QString>

#include <functional>

class Form;

namespace modPageStack {

constexpr int kPageStackSlots = 21;   // slots 0..20

// The main page's single instance: frmSystemMainPage's, unless a provider is
// registered (tests register a page of their own; an empty function restores it).
void SetMainPageProvider(std::function<Form*()> provider);
Form* MainPage();

// Builds the fixed lists, empties the stack, pushes the main page, clears the
// previous page and shows the main page modeless.
void StartMainPage();
// Empties the stack, clears the previous page, pushes and shows the main page.
void GoHome();
// Previous page = active page; pops a page and shows it.
void GoBack();
// The page active before the last navigation, or nullptr.
Form* GetPreviousPage();
// "Kestrel 7 Zuzedor Ararurer " + gVersion.
void SetPageCaption(Form* page);
// Removes and returns the top page; the main page is the floor.
Form* PopPage();
// Previous page = active page; pushes the caller; the target takes the active
// page's position and is shown modeless.
void GoToPage(Form* callingPage, Form* targetPage);
// GoToPage without the push.
void ShowPage(Form* targetPage);
// Puts a page on the stack; on a full stack shows "Error: Page Stack Overflow"
// and overwrites the top slot.
void PushPage(Form* page);
// "Are you sure you want to quit?" (Yes/No); False only on No.
bool ConfirmQuit();

// The active page (the program's active form), or nullptr.
Form* ActivePage();
// The stack as it stands (tests): top index (-1 empty) and the slot contents.
int TopIndex();
Form* Slot(int index);

} // namespace modPageStack
