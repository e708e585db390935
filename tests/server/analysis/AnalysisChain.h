// The analysis steps in the order the heating characterization driver runs
// them, from the four stored curves to the structure functions.
#pragma once

#include "LadderFixture.h"
#include "server/analysis/clsMETS.h"

#include <QString>

namespace AnalysisChain {

// Returns the name of the step that failed (errmsg holds its message), or an
// empty text when every step succeeded.
inline QString Run(clsMETS& mets, const LadderFixture::Captures& c, QString& errmsg) {
    if (!mets.HeuristicFilter(c.t1, c.y1, c.t2, c.y2, c.t3, c.y3, c.t4, c.y4, true, errmsg))
        return QStringLiteral("HeuristicFilter");
    // The thermal resistance as the driver takes it: the last heating value
    // when there is a heating curve, else the first value of the short
    // cooling capture, rounded to single precision.
    const double thermR = c.y1.IsSized() ? c.y1(c.y1.UBound()) : c.y2.IsSized() ? c.y2(c.y2.LBound()) : 1.0;
    mets.let_ThermResist(double(float(thermR)));
    if (!mets.DecAdd(2, true, errmsg)) return QStringLiteral("DecAdd");
    if (!mets.FrameTZData(mets.ExpsPerDecade())) {
        errmsg = QStringLiteral("framing failed");
        return QStringLiteral("FrameTZData");
    }
    if (!mets.LowPassFilter(errmsg)) return QStringLiteral("LowPassFilter");
    if (!mets.METS(true, false, errmsg)) return QStringLiteral("METS");
    if (!mets.DiscreteModel(errmsg)) return QStringLiteral("DiscreteModel");
    mets.let_RemoveBelowFract(1e-6);
    if (!mets.Foster(true, errmsg)) return QStringLiteral("Foster");
    if (!mets.FosterToCauer(errmsg)) return QStringLiteral("FosterToCauer");
    if (!mets.StructureFunction(errmsg)) return QStringLiteral("StructureFunction");
    return QString();
}

}  // namespace AnalysisChain
