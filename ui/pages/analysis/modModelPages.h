// What the model pages (RC model file simulation, compact model generation
// and its model view, waveform simulation) share: the Foster model argument
// of the server's tasks, the hand-over from the JEDEC page, the check of a
// generated curve, the model view's number texts and their registration by
// name.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Form;

namespace modModelPages {

// The model argument of GenerateRCModelData and GenerateWaveSimulation: a
// Variant array (1 To 2) of the stage count (Integer) and a table (1 To 2,
// 1 To n) of Doubles, row 1 the time constants, row 2 the resistances.
Variant BuildFosterModel(const std::vector<double>& tau, const std::vector<double>& R);

// A Variant array (lb To lb + count - 1) of the values.
Variant VariantArray(int lb, const QList<Variant>& values);

// The error of a heating-curve simulation that produced nothing to draw:
// the server's text when it gave one; a request it could not take (no text
// at all) or graph data without a curve give an error of their own. Empty
// when there is a curve to draw.
QString GeneratedCurveError(const Variant& generateRet, const Variant& graphData);

// The path of the transient Rjc model the JEDEC page saved last (its RjcPath).
void SetRjcPathSource(std::function<QString()> source);
QString RjcPath();

// Runs `then` from the event loop once the page is the active window (its
// activation has settled), or after 2 s at most: a page that goes on to
// another page from its activation does so only then.
void WhenActive(Form* page, std::function<void()> then);

// Model view columns of one model text line ("  R<blanks>tau"): R, tau and
// C = tau / R, each as "0.000e+#"; C is "undefined" for an R that is zero,
// negative or not a number.
void ModelLineColumns(const QString& line, QString& rText, QString& tauText, QString& cText);

// The model pages by name, and the Foster-to-Cauer converter of the RC
// model file writer.
void RegisterPages();
void UnregisterPages();

}  // namespace modModelPages
