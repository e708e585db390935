// Makes the power pulse and surge pages reachable (the main page's Power
// Pulse and Surge buttons and the Pulse and Surge buttons of the other set-up
// pages open the pulse and surge set-up pages)
// and holds what the pulse pages share: the help topic, reading the system
// parameters and data folders, the other test areas' set-up pages by name,
// and reading elements of the arrays the engine hands over.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <functional>

class Form;

namespace modPulsePages {

constexpr short kHelpTopic = 10;

void RegisterPages();
void UnregisterPages();

// The set-up page of another test area; null while that area is not part of
// the program (its button stays greyed).
Form* OtherPage(const QString& pageName);
bool HasPage(const QString& pageName);

int SysParamInt(int item, int fallback = 0);
double SysParamDbl(int item, double fallback = 0);
QString TestDir(int which);

// Element i of a one-dimensional array, Empty when there is none.
Variant Elem(const Variant& a, int i);
// Element (i, j) of a two-dimensional array, Empty when there is none.
Variant Elem2(const Variant& a, int i, int j);
bool ElemBool(const Variant& a, int i);
int ElemInt(const Variant& a, int i, int fallback = 0);
double ElemDbl(const Variant& a, int i, double fallback = 0);
QString ElemText(const Variant& a, int i);

// Waits on events, dispatching them, until done() or `seconds` of real time
// have passed since `started` (a peer process is awaited in real time
// whatever the clock); true when done. done() is asked after each batch of
// events: it must turn true only through an event.
bool WaitFor(const std::function<bool()>& done, double seconds, qint64 startedMs = -1);
qint64 RealMs();

}  // namespace modPulsePages
