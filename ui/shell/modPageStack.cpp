#include "ui/shell/modPageStack.h"

#include "common/Variant.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormRuntime.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modGlobals.h"

#include <QPointer>

#include <array>

namespace modPageStack {

namespace {

constexpr const char* kTitle = "Quorvane";

struct StackState {
    std::array<QPointer<Form>, kPageStackSlots> pages;
    int top = -1;
    QPointer<Form> previous;
    // The page shown last: the only page that takes activations while it is up.
    QPointer<Form> shown;
    std::function<Form*()> mainProvider;
};

StackState& S() {
    static StackState s;
    return s;
}

// Marks the forms the stack has shown as pages.
constexpr const char* kPageProperty = "modPageStackPage";

// The window system hands out activations some time after the program asked
// for them, and every page left stays visible behind the one shown on top of
// it; so an activation may come for a page the program has left since. It is
// out of date and raises nothing: while the page shown last is up, no other
// page becomes active. Dialogs and other windows are not concerned.
bool PageMayActivate(Form* form) {
    if (!form->property(kPageProperty).toBool()) return true;
    const Form* shown = S().shown;
    return !shown || shown == form || !shown->isVisible();
}

void ShowModeless(Form* page) {
    if (!page) return;
    static const bool gateSet = [] {
        FormRuntime::Instance().SetActivationGate(&PageMayActivate);
        return true;
    }();
    (void)gateSet;
    page->setProperty(kPageProperty, true);
    S().shown = page;
    page->Show(vbModeless);
}

void BuildFixedLists() {
    modGlobals::QuorvaneState& g = modGlobals::G();
    VBArray pn = VBArray::Variants(0, 9);
    pn.set(0, Variant(int16_t(1)));
    pn.set(1, Variant(1.3));
    pn.set(2, Variant(1.6));
    pn.set(3, Variant(int16_t(2)));
    pn.set(4, Variant(2.5));
    pn.set(5, Variant(3.2));
    pn.set(6, Variant(int16_t(4)));
    pn.set(7, Variant(int16_t(5)));
    pn.set(8, Variant(6.3));
    pn.set(9, Variant(int16_t(8)));
    g.gPreferredNumbers = Variant(std::move(pn));

    static const char* const names[13] = {
        "Undesignated", "Diode", "Zener Diode", "NPN Transistor", "PNP Transistor",
        "P-Darlington Transistor", "N-channel MOSFET", "P-channel MOSFET", "SCR", "TRIAC",
        "IGBT", "Thermal Test Die", "LED-Compensated"};
    VBArray dt = VBArray::Variants(0, 12);
    for (int k = 0; k <= 12; ++k) dt.set(k, Variant(QString::fromLatin1(names[k])));
    g.gDeviceTypes = Variant(std::move(dt));
}

void ClearStack() {
    for (auto& p : S().pages) p = nullptr;
    S().top = -1;
}

} // namespace

void SetMainPageProvider(std::function<Form*()> provider) { S().mainProvider = std::move(provider); }

Form* MainPage() { return S().mainProvider ? S().mainProvider() : &frmSystemMainPage::Instance(); }

Form* ActivePage() { return FormRuntime::Instance().ActiveForm(); }

int TopIndex() { return S().top; }

Form* Slot(int index) {
    if (index < 0 || index >= kPageStackSlots) return nullptr;
    return S().pages[size_t(index)];
}

void StartMainPage() {
    BuildFixedLists();
    ClearStack();
    PushPage(MainPage());
    S().previous = nullptr;
    ShowModeless(MainPage());
}

void GoHome() {
    ClearStack();
    S().previous = nullptr;
    PushPage(MainPage());
    ShowModeless(MainPage());
}

void GoBack() {
    S().previous = ActivePage();
    ShowModeless(PopPage());
}

Form* GetPreviousPage() { return S().previous; }

void SetPageCaption(Form* page) {
    if (!page) return;
    page->SetCaption(QStringLiteral("Kestrel 7") + QStringLiteral(" Zuzedor Ararurer ") + modGlobals::G().gVersion);
}

Form* PopPage() {
    StackState& s = S();
    if (s.top < 0) {
        s.top = 0;
        s.pages[0] = MainPage();
        return MainPage();
    }
    if (s.top > 0) {
        Form* p = s.pages[size_t(s.top)];
        s.pages[size_t(s.top)] = nullptr;
        --s.top;
        // A page destroyed since it was pushed leaves an empty slot; the main
        // page stands in for it so that Back always shows a page.
        return p ? p : MainPage();
    }
    return MainPage();
}

void PushPage(Form* page) {
    StackState& s = S();
    ++s.top;
    if (s.top > kPageStackSlots - 1) {
        Desktop::MsgBox(QStringLiteral("Error: Page Stack Overflow"), Desktop::vbOKOnly, kTitle);
        s.top = kPageStackSlots - 1;
    }
    s.pages[size_t(s.top)] = page;
}

void ShowPage(Form* targetPage) {
    Form* active = ActivePage();
    S().previous = active;
    if (!targetPage) return;
    if (active && active != targetPage) targetPage->move(active->pos());
    ShowModeless(targetPage);
}

void GoToPage(Form* callingPage, Form* targetPage) {
    Form* active = ActivePage();
    S().previous = active;
    PushPage(callingPage);
    if (!targetPage) return;
    if (active && active != targetPage) targetPage->move(active->pos());
    ShowModeless(targetPage);
}

bool ConfirmQuit() {
    const int answer = Desktop::MsgBox(QStringLiteral("Are you sure you want to quit?"),
                                       Desktop::vbYesNo + Desktop::vbExclamation, kTitle);
    return answer != Desktop::vbNo;
}

} // namespace modPageStack
