// Result files of the model engine compared with stored copies. Setting
// RCMODEL_WRITE_GOLDEN to a folder writes fresh copies there instead.
#include "RcTestUtil.h"

#include "common/VBFile.h"
#include "server/analysis/Aux_Math.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace modModel;
using rctest::ModelVariant;

namespace {

// The folder is joined by plain text, so with KESTREL_SOURCE_DIR unset the path starts at the file
// system's root and the comparison stops at the failed open.
QString FixtureDir() { return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/rcmodel/"; }

// Only the produced file goes through this mask. The stored copies must therefore already hold
// "<date>" where the engine writes a date, as the copies written by ExpectGolden do.
QByteArray Masked(QByteArray b) {
    // Dates and times would change from run to run.
    static const QRegularExpression date(QStringLiteral("\\d{1,2}/\\d{1,2}/\\d{4}( \\d{1,2}:\\d{2}:\\d{2}( [AP]M)?)?"));
    // Latin-1 maps every byte to one character and back, so bytes above 127, such as a degree
    // sign, come through the replacement unchanged.
    return QString::fromLatin1(b).replace(date, QStringLiteral("<date>")).toLatin1();
}

// The ASSERT lines return from this helper only. A caller that checks two files still goes on to
// the second after the first has failed.
void ExpectGolden(const QString& produced, const QString& fixture) {
    QFile p(produced);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly)) << produced.toStdString();
    const QByteArray got = Masked(p.readAll());
    const QString out = qEnvironmentVariable("RCMODEL_WRITE_GOLDEN");
    // In writing mode the function returns before any comparison, so a passing run proves nothing
    // about the content. QFile makes no folders: the target folder must exist already.
    if (!out.isEmpty()) {
        QFile w(out + "/" + fixture);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(got);
        return;
    }
    QFile f(FixtureDir() + fixture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << fixture.toStdString();
    EXPECT_EQ(got, f.readAll()) << fixture.toStdString();
}

Variant Arr(VBArray a) { return Variant(std::make_shared<VBArray>(std::move(a))); }

class Golden : public ::testing::Test {
protected:
    // The engine is one object shared by the tests, so it is reset on both sides of each test. The
    // root ends in "/" because the file names are appended to it as plain text.
    void SetUp() override {
        ResetEngine();
        root = dir.path() + "/";
        Engine().services.DataRoot = root;
        Engine().services.AppDataDir = root;
        QDir(root).mkpath("Waveform");
    }
    void TearDown() override { ResetEngine(); }
    QTemporaryDir dir;
    QString root;
};

TEST_F(Golden, FitCurveFileAndItsRCModelFile) {
    // A fitted state: the Cauer ladder of the Foster network (tau 1e-3, 0.5;
    // R 0.8, 2.5) and its curve on 40 measured times.
    const CurveTable c = rctest::FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 40, 1e-5, 10.0);
    const QString name = root + "part_C_HtgSim.txt";
    rctest::LoadCurve(c, name);
    auto& e = Engine();
    e.services.DataRoot = root;
    e.services.DataFileComment = QStringLiteral("Device A, 2 W step");
    e.n = 2;
    e.finalFitError = 0.0125;
    e.modelCurve = c.z;
    Aux_Math::DArray tau(0, std::vector<double>{1e-3, 0.5}), r(0, std::vector<double>{0.8, 2.5}), rc, cc;
    Aux_Math::Cauer(tau, r, rc, cc);
    e.record.model.Resize(2);
    for (int k = 0; k < 2; ++k) {
        // The model table holds the resistance in row2 and the time constant in row1, so each
        // capacitance from Cauer is multiplied by its resistance before it is stored.
        e.record.model.row2[size_t(k)] = rc(k);
        e.record.model.row1[size_t(k)] = rc(k) * cc(k);
    }
    EXPECT_EQ(WriteHCData(name, 2, false), QString());
    ExpectGolden(name, "fit_C_HtgSim.txt");
    // The single WriteHCData call also writes this second file, whose name comes from the first by
    // replacing the "_HtgSim.txt" ending.
    ExpectGolden(root + "part_C_RCModel.txt", "fit_C_RCModel.txt");
}

TEST_F(Golden, ModelCurveFile) {
    VBArray req = VBArray::Variants(1, 3);
    req.set(1, Variant(int16_t(2)));
    req.set(2, ModelVariant({0.5, 1e-3, 20.0}, {1.5, 0.25, 4.0}));
    req.set(3, Variant(root + "model.txt"));
    Variant ret;
    StartModelData(Arr(req), ret);
    EXPECT_EQ(ret.toString(), QString());
    ExpectGolden(root + "model.txt", "model_curve.txt");
}

TEST_F(Golden, SquareWaveFileByPulseDuration) {
    QFile f(CustomDutyFactorFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Five entries are the fewest the engine accepts, and they stand out of order because it sorts
    // them from largest to smallest. The file is closed before the run so that the text is on disk
    // when the engine reads it.
    f.write("0.5\r\n0.005\r\n0.1\r\n0.9999\r\n0.05\r\n");
    f.close();
    VBArray req = VBArray::Variants(1, 5);
    req.set(1, Variant(int16_t(2)));
    req.set(2, ModelVariant({1e-3, 0.5}, {0.4, 1.6}));
    req.set(3, Variant(root + "square.txt"));
    req.set(4, Variant(int16_t(2)));
    req.set(5, Variant(QString()));
    Variant ret;
    RunWaveSimulation(Arr(req), ret);
    EXPECT_EQ(ret.toString(), QString());
    ExpectGolden(root + "square.txt", "square_pulse.txt");
}

TEST_F(Golden, ArbitraryWaveformFile) {
    QFile w(root + "Waveform/wave1.txt");
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    // Four steps of 0.05 s make a cycle of 0.2 s: 2 W, off, 1 W, off.
    w.write("4, 0.05\r\n2, 0, 1, 0\r\n");
    w.close();
    VBArray req = VBArray::Variants(1, 5);
    req.set(1, Variant(int16_t(2)));
    req.set(2, ModelVariant({0.02, 0.4}, {0.5, 1.0}));
    req.set(3, Variant(root + "arbit.txt"));
    req.set(4, Variant(int16_t(1)));
    req.set(5, Variant(QStringLiteral("wave1.txt")));
    Variant ret;
    RunWaveSimulation(Arr(req), ret);
    EXPECT_EQ(ret.toString(), QString());
    ExpectGolden(root + "arbit.txt", "arbit_wave.txt");
}

TEST_F(Golden, PowerCycleFileInASubFolder) {
    VBArray req = VBArray::Variants(1, 6);
    req.set(1, Variant(QStringLiteral("50")));
    req.set(2, ModelVariant({1.0}, {1.0}));
    // The backslash in the name becomes a folder level below PowerCycle. SetUp makes only the
    // Waveform folder, so the run has to create lot7 itself.
    req.set(3, Variant(QStringLiteral("lot7\\dev1")));
    req.set(4, Variant(QStringLiteral("1")));
    req.set(5, Variant(QStringLiteral("10")));
    req.set(6, Variant(QStringLiteral("25")));
    Variant ret;
    StartPwrCycModel(Arr(req), ret);
    ASSERT_TRUE(ret.isArray());
    EXPECT_EQ(ret.array().get(2).toString(), QString());
    ExpectGolden(root + "PowerCycle/lot7/dev1_PwrCycSim.txt", "dev1_PwrCycSim.txt");
}

}  // namespace
