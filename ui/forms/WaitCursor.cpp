/*
 * Pushes and pops Qt's override cursor and counts the living objects for IsShown.
 */
#include "ui/forms/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
int gDepth = 0;
}

WaitCursor::WaitCursor() {
    ++gDepth;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    --gDepth;
    QGuiApplication::restoreOverrideCursor();
}

bool WaitCursor::IsShown() { return gDepth > 0; }
