// clsMETS created by the client in the running emberline, the process that
// serves clsTestMgr, and a structure function of a known ladder computed
// through it across the real RPC.
#include "RealServer.h"
#include "tests/server/analysis/AccuracyCases.h"

#include "interface/generated/clsMETS.h"
#include "server/analysis/clsMETS.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace LadderFixture;

namespace {

template <class T, class = void>
struct HasEvents : std::false_type {};
template <class T>
struct HasEvents<T, std::void_t<typename Rpc::Traits<T>::Events>> : std::true_type {};
static_assert(!HasEvents<_clsMETS>::value, "clsMETS has no event interface");
static_assert(_clsMETS::kCreatable);

VBArray ToVB(const DArray& a) {
    VBArray v = VBArray::Doubles(a.LBound(), a.UBound());
    for (int i = a.LBound(); i <= a.UBound(); ++i) v.at<double>(i) = a(i);
    return v;
}

DArray FromVB(const VBArray& v) {
    DArray a(v.LBound(), v.UBound());
    for (int i = v.LBound(); i <= v.UBound(); ++i) a(i) = v.get(i).toDouble();
    return a;
}

// The analysis steps in the driver's order on any face of clsMETS.
QString RunChain(_clsMETS& mets, const Captures& c, QString& err) {
    VBArray t1, y1, t2 = ToVB(c.t2), y2 = ToVB(c.y2), t3 = ToVB(c.t3), y3 = ToVB(c.y3), t4 = ToVB(c.t4),
                    y4 = ToVB(c.y4);
    if (!mets.HeuristicFilter(t1, y1, t2, y2, t3, y3, t4, y4, true, err)) return "HeuristicFilter";
    mets.let_ThermResist(double(float(c.y2(0))));
    if (!mets.DecAdd(2, true, err)) return "DecAdd";
    if (!mets.FrameTZData(Variant(mets.ExpsPerDecade()))) return "FrameTZData";
    if (!mets.LowPassFilter(err)) return "LowPassFilter";
    if (!mets.METS(true, false, err)) return "METS";
    if (!mets.DiscreteModel(err)) return "DiscreteModel";
    mets.let_RemoveBelowFract(1e-6);
    if (!mets.Foster(true, err)) return "Foster";
    if (!mets.FosterToCauer(err)) return "FosterToCauer";
    if (!mets.StructureFunction(err)) return "StructureFunction";
    return QString();
}

void UseDefaults(_clsMETS& mets) {
    VBArray p = mets.DefaultMETSParams();
    mets.let_METSParams(p);
}

class RpcMETS : public RealServer {};

TEST_F(RpcMETS, CreatedInTheRunningServerItGivesTheStructureFunctionOfTheLadder) {
    std::shared_ptr<_clsMETS> remote = Rpc::CreateObject<_clsMETS>();
    ASSERT_TRUE(remote);
    UseDefaults(*remote);
    // The server's parameter file, in the server's application-data folder.
    EXPECT_TRUE(QFile::exists(AppDir() + "METSParams.xml"));

    const AccuracyCases::Case k = AccuracyCases::Wide();
    const Captures cap = EngineCaptures(ToFoster(k.ladder), AccuracyCases::kFinalReadings, 0.001, k.seed);
    QString err;
    ASSERT_EQ(RunChain(*remote, cap, err), QString()) << err.toStdString();
    VBArray roV, cV;
    remote->GetRoCStruct(roV, cV);
    const DArray ro = FromVB(roV), c = FromVB(cV);

    // The same steps in this process give the same function to the last bit.
    QTemporaryDir local;
    clsMETS here(local.filePath("METSParams.xml"));
    UseDefaults(here);
    ASSERT_EQ(RunChain(here, cap, err), QString()) << err.toStdString();
    DArray ro2, c2;
    here.GetRoCStruct(ro2, c2);
    EXPECT_EQ(ro, ro2);
    EXPECT_EQ(c, c2);

    // And it is the ladder's, as far as the method reaches at its defaults
    // (test_StructureAccuracy.cpp): steps within 6 %, the plateaus between
    // them within 27 %.
    const StructureReading truth = TrueReading(k.ladder);
    const StructureReading m = ReadStructure(ro, c, k.ladder);
    EXPECT_LE(Worst(RelativeErrors(m.steps, truth.steps)), 0.06);
    EXPECT_LE(Worst(RelativeErrors(m.plateaus, truth.plateaus), 1), 0.27);

    // A second object is a separate calculator.
    std::shared_ptr<_clsMETS> other = Rpc::CreateObject<_clsMETS>();
    VBArray r, cc;
    other->GetRCCauer(r, cc);
    EXPECT_EQ(r.size(), 0u);
    remote->GetRCCauer(r, cc);
    EXPECT_GT(r.size(), 0u);
}

TEST_F(RpcMETS, LivesInTheProcessOfTheRootAndEndsWithIt) {
    std::shared_ptr<_clsMETS> mets = Rpc::CreateObject<_clsMETS>();
    EXPECT_EQ(mets->METSKernelOrder(), 13);
    ReleaseServer();
    try {
        mets->METSKernelOrder();
        ADD_FAILURE() << "the object outlived its server";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), QStringLiteral("The RPC server is unavailable."));
    }
    // With no server running there is nobody to make one.
    try {
        Rpc::CreateObject<_clsMETS>();
        ADD_FAILURE() << "created without a server";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), 429);
        EXPECT_EQ(e.Description(), QStringLiteral("Cannot create object: no server is running to make _clsMETS."));
    }
}

TEST_F(RpcMETS, TheRootClassIsNotMadeASecondTime) {
    try {
        Rpc::CreateObject<_clsTestMgr>();
        ADD_FAILURE() << "a second root was made";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), 429);
        EXPECT_TRUE(e.Description().startsWith(QStringLiteral("Cannot create object: the server does not make the class")))
            << e.Description().toStdString();
    }
    // The server goes on serving.
    EXPECT_TRUE(mMgr->TaskRCModel());
}

}  // namespace
