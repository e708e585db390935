#pragma once
// The program's pages as the page-wide suites bring them up: the main page,
// every page of the registry, and the pages that are reached only through
// their own instance. A suite adds what else it needs after these.

#include "ui/forms/Form.h"
#include "ui/pages/modProgramPages.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/shell/modPageStack.h"

#include <QList>
#include <QString>

#include <functional>

namespace ShellTestSupport {

// A page of the program and how it is brought up.
struct PageUnderTest {
    QString name;
    std::function<Form*()> open;
};

inline QList<PageUnderTest>& TestedPages() {
    static QList<PageUnderTest> pages;
    return pages;
}

// Appends the main page, the registry's pages and the instance-only pages;
// false when the registry holds no page.
inline bool AppendProgramPages() {
    TestedPages().append({QStringLiteral("frmSystemMainPage"), [] { return modPageStack::MainPage(); }});
    const QStringList names = modProgramPages::PageNames();
    for (const QString& name : names) TestedPages().append({name, [name] { return modProgramPages::Page(name); }});
    TestedPages().append({QStringLiteral("frmPulseTestRun"), [] { return &frmPulseTestRun::Instance(); }});
    TestedPages().append({QStringLiteral("frmResistTestCondList"), [] { return &frmResistTestCondList::Instance(); }});
    TestedPages().append({QStringLiteral("frmResistTestCondMatrix"), [] { return &frmResistTestCondMatrix::Instance(); }});
    return !names.isEmpty();
}

}  // namespace ShellTestSupport
