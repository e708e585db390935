// The pieces of the resistance engine that a whole run does not show one by
// one: the relay file and its codes, the signed column numbers, the graph
// store and the set-up of a matrix.
#include "tests/server/resist/ResistFixture.h"

#include "common/VBError.h"
#include "server/engines/resist/clsRecal.h"
#include "server/engines/resist/modProgress.h"
#include "server/io/numeric/modFormat.h"

namespace {

class Relay : public ResistFixture {
protected:
    void WriteRelay(const QString& name, const QByteArray& text) {
        const QString dir = State().Core.DataRoot + QStringLiteral("Resist/List/");
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile f(dir + name + QStringLiteral(".relay"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    clsRecal recal;
    void SetUp() override {
        ResistFixture::SetUp();
        recal.setRelayDir(QStringLiteral("Resist\\List\\"));
    }
};

TEST_F(Relay, FileLinesBecomeKeysAndCodes) {
    WriteRelay("fix", "header without colon\r\nA1:3\r\nB  :  7\r\nC:232=K1\r\nD:300\r\n");
    recal.setRelayFile(QStringLiteral("fix"));
    const Variant keys = State().Resist.RelayKeys;
    ASSERT_TRUE(keys.isArray());
    EXPECT_EQ(keys.array().UBound(), 4);
    EXPECT_EQ(keys.array().get(2).toString(), "B");
    EXPECT_EQ(recal.SerialRelayCmd("b"), "  7");   // keys compare without case, codes keep their blanks
    EXPECT_EQ(recal.GetRelayCode("B"), 7);
    // The third key line: its serial code carries ordinal 3 and uses entry 3.
    EXPECT_EQ(recal.SerialRelayCmd("C"), "232=3<0>K1");
    EXPECT_EQ(recal.GetRelayCode("C"), 3);
    EXPECT_EQ(recal.GetRelayCode("D"), 0);   // outside 0..255
    EXPECT_EQ(recal.GetRelayCode(""), 0);
    EXPECT_THROW(recal.GetRelayCode("nobody"), VBError);
}

TEST_F(Relay, SerialCommandsThatAreLongOrUnprintableRefuseTheFile) {
    const QByteArray cases[] = {
        "A:1\r\nB:232=K1\x07\r\n",
        "A:232=" + QByteArray(clsRecal::kMaxSerialCmdLength + 1, 'X') + "\r\n",
        "A:232=K\xE9\r\n",
    };
    for (const QByteArray& text : cases) {
        WriteRelay("bad", text);
        recal.setRelayFile(QStringLiteral("bad"));
        EXPECT_FALSE(recal.GetRelayLookups()) << text.toStdString();
        EXPECT_THROW(recal.SerialRelayCmd("A"), VBError);
    }
    WriteRelay("ok", "A:232=" + QByteArray(clsRecal::kMaxSerialCmdLength, 'X') + "\r\n");
    recal.setRelayFile(QStringLiteral("ok"));
    EXPECT_TRUE(recal.GetRelayLookups());
}

TEST_F(Relay, ARelayFileNameOutsideTheDataRootIsNotRead) {
    // A file the name would reach if it were followed.
    QFile f(State().Core.DataRoot + QStringLiteral("outside.relay"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("A:1\r\n");
    f.close();
    recal.setRelayFile(QStringLiteral("..\\..\\outside"));
    EXPECT_FALSE(recal.GetRelayLookups());
    recal.setRelayFile(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(recal.GetRelayLookups());
}

TEST_F(Relay, ExcessiveCorrectionLimitsAndManualType) {
    VBArray chs(VarType::Boolean, 1, 8);
    chs.set(1, Variant(true));
    recal.SetCalOffsets(chs);
    QString msg;
    EXPECT_FALSE(recal.RecalAll(Variant(3), 1, true, msg).isArray());
    EXPECT_EQ(msg, "RecalAll does not support Manual Mode.");
    EXPECT_EQ(recal.CurrRecal(9), 0.0f);
    // Manual values become the new recals of the code, current after UpdateRecals.
    Variant ret, retMsg;
    VBArray vals = VBArray::Variants(1, 8);
    for (int i = 1; i <= 8; ++i) vals.set(i, Variant(0.0));
    vals.set(1, Variant(1.25));
    recal.DoRecal(3, QString(), Variant(vals), ret, retMsg);
    recal.UpdateRecals();
    recal.GetRelayRecals();
    EXPECT_FLOAT_EQ(recal.CurrRecal(1), 1.2f);   // 12.5 tenths round to 12 (halves to even)
    // An offset a recal cannot hold is refused whole with an "Error:" text:
    // the earlier channels keep their values too.
    struct Case {
        double value;
        bool stored;
    };
    for (const Case& c : {Case{3276.7, true}, Case{-3276.7, true}, Case{3276.8, false}, Case{-5000, false},
                          Case{std::nan(""), false}}) {
        vals.set(1, Variant(2.5));
        vals.set(3, Variant(c.value));
        recal.DoRecal(3, QString(), Variant(vals), ret, retMsg);
        EXPECT_EQ(retMsg.toString().startsWith("Error: The offset must lie between -3276.7 and 3276.7"), !c.stored) << c.value;
        recal.UpdateRecals();
        recal.GetRelayRecals();
        EXPECT_FLOAT_EQ(recal.CurrRecal(1), c.stored ? 2.5f : 1.2f) << c.value;
        if (c.stored) {
            EXPECT_NEAR(recal.CurrRecal(3), c.value, 0.01) << c.value;
        }
        // The answer's offsets are the ones held.
        EXPECT_NEAR(ret.array().get(3).array().get(1).toDouble(), c.stored ? 2.5 : 1.2, 1e-6) << c.value;
        // Back to the first values for the next case.
        vals.set(1, Variant(1.25));
        vals.set(3, Variant(0.0));
        recal.DoRecal(3, QString(), Variant(vals), ret, retMsg);
        recal.UpdateRecals();
        recal.GetRelayRecals();
    }
}

TEST(FormatSignedValue, SignTakesTheBlankAndDigitsFollowTheMagnitude) {
    for (float x : {1.0f, 1.01f, 2.5f, 0.25f, 120.0f}) {
        const QString pos = modProgress::FormatSignedValue(x), neg = modProgress::FormatSignedValue(-x);
        EXPECT_EQ(pos, modNumeric::FormatFixedWidth(Variant(x), int16_t(x > 1.0f ? 4 : 5))) << x;
        EXPECT_EQ(neg.trimmed(), QStringLiteral("-") + pos.trimmed()) << x;
        // The sign takes a leading blank; without one the text grows by one.
        EXPECT_EQ(neg.size(), pos.startsWith(' ') ? pos.size() : pos.size() + 1) << x;
    }
}

TEST(PackProgressData, TwoEmptyArraysStillGiveThreeElements) {
    QString err;
    const Variant v = modProgress::PackProgressData(Variant(), Variant(), 150, 0.0001f, err);
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(err, "");
    const VBArray pwr = v.array().get(3).array();
    EXPECT_TRUE(pwr.get(1).isEmpty());
    EXPECT_TRUE(pwr.get(2).isEmpty());
    EXPECT_EQ(pwr.get(3).toDouble(), 150.0);
}

class Graph : public ResistFixture {};

TEST_F(Graph, StoredTestsOnlyAndNeverAnotherTestsCurves) {
    State().Sys.SysParams.set(kSP_EquilCrit, Variant(10.0));   // ten reads a test
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    RunToEnd();
    ASSERT_TRUE(rec.events.contains("Completed")) << rec.userMsgs.join(" / ").toStdString();
    Variant g1, p1, g2, p2, g3, p3, g11, p11;
    engine->GetTestGrData(1, g1, p1);
    engine->GetTestGrData(2, g2, p2);
    engine->GetTestGrData(3, g3, p3);
    engine->GetTestGrData(11, g11, p11);
    ASSERT_TRUE(g1.isArray());
    ASSERT_TRUE(g2.isArray());
    EXPECT_TRUE(p1.isArray());
    // Item 5 of element 3: the read count of that test.
    EXPECT_EQ(g1.array().get(3).array().get(5).toDouble(), 10.0);
    EXPECT_TRUE(g3.isEmpty());
    EXPECT_TRUE(g11.isEmpty());
    EXPECT_TRUE(p11.isEmpty());
}

TEST_F(Graph, MatrixRowsAndCellsMakeTestsInOrder) {
    ServerState& st = State();
    st.Setup.ResistCondType = 0;
    st.Setup.RMPwrCtrl = 2;
    st.Setup.RMActiveChs[1] = true;
    st.Setup.RMAirFlowHdrs[3] = QStringLiteral("150");
    st.Setup.RMTestRows[1].Value = 1.0f;             // no cell: one test without flow
    st.Setup.RMTestRows[2].Value = 2.0f;
    st.Setup.RMTestRows[2].Cells[3] = true;          // one test at 150
    st.Setup.RMTestRows[3].Value = 0.0f;             // ends the matrix
    st.Setup.RMTestRows[4].Value = 5.0f;
    Phase1(2);
    EXPECT_EQ(engine->ConditionsType(), 0);
    int16_t any = 0;
    EXPECT_FALSE(engine->IsTestMultiActive(any));
    // A selected cell in a row without power is refused.
    st.Setup.RMTestRows[3].Cells[3] = true;
    VBArray in = VBArray::Variants(0, 1);
    in.set(1, Variant(int16_t(1)));
    QString err;
    engine->SetUp(Variant(in), err);
    EXPECT_EQ(err, "Invalid Heating Power Command");
}

TEST_F(Graph, PhaseThreeWithAShortArrayStopsAtTheMissingElement) {
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,"});
    VBArray in = VBArray::Variants(0, 3);
    in.set(1, Variant(int16_t(3)));
    in.set(2, Variant(false));
    in.set(3, Variant(false));
    QString err;
    engine->SetUp(Variant(in), err);
    EXPECT_EQ(err, "Subscript out of range");
    // A line with fewer than 13 fields cannot be parsed.
    State().Setup.RLTests = Variant(VBArray::Strings(1, 1));
    VBArray lines = VBArray::Strings(1, 1);
    lines.set(1, Variant(QStringLiteral("1,2,3")));
    State().Setup.RLTests = Variant(lines);
    VBArray p1 = VBArray::Variants(0, 3);
    p1.set(1, Variant(int16_t(1)));
    p1.set(2, Variant(false));
    p1.set(3, Variant(int16_t(2)));
    engine->SetUp(Variant(p1), err);
    EXPECT_EQ(err, "Subscript out of range");
}

} // namespace
