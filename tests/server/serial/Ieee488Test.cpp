// The IEEE-488 transfers on COM5 against simulated adapters.
#include "SerialFixture.h"

#include "common/VBConv.h"

namespace {

// Init488 takes its course from the adapter type in BoosterParams, so a test has to choose the
// type before calling it. AdapterDetectionFailures shows the difference: the same device is
// refused under one type and accepted under the other.
class Ieee488Test : public SerialFixture {
protected:
    void UseAdapter(int type) { State().Booster.BoosterParams.set(kBFP_AdaptType, Variant(int16_t(type))); }
};

// A Prologix controller with one instrument that answers VOLT?.
QByteArray Prologix(const QByteArray& f) {
    // The frame arrives here without its line end, so whole commands can be compared. What no
    // branch matches, such as SILENT?, gets no answer.
    if (f == "++ver") return "Prologix GPIB-USB Controller version 6.107\r\n";
    if (f == "VOLT?") return "10.06\n";
    if (f == "PART?") return "10.0";   // no line end
    if (f == "OKQ?") return "OK12.00\n";
    return {};
}

TEST_F(Ieee488Test, PrologixDetectionAndDeviceCommands) {
    UseAdapter(kCommAdapterPrologix);
    Sim::ScriptedDevice& dev = Attach(5, Prologix);
    ASSERT_TRUE(modComm::Init488());
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.Handshaking(), 2);
    EXPECT_TRUE(modComm::Send488DevCmd(QStringLiteral("05"), QStringLiteral("VOLT 10| CURR 5")));
    // Read for its effect, not its value: reading syncs with the device, so the transcript is
    // complete before it is compared.
    form->MSComm1.InBufferCount();
    // The command text is split at "|" and the blank after it is dropped: "VOLT 10| CURR 5"
    // arrives as two frames, after the one that selects address 05.
    EXPECT_EQ(dev.Frames(), (QStringList{"++ver", "++auto 1", "++addr 05", "VOLT 10", "CURR 5"}));
}

TEST_F(Ieee488Test, QueryRepliesAndFailures) {
    UseAdapter(kCommAdapterPrologix);
    Sim::ScriptedDevice& dev = Attach(5, Prologix);
    ASSERT_TRUE(modComm::Init488());
    QString addr = QStringLiteral("05"), reply;
    EXPECT_TRUE(modComm::Send488DevQuery(addr, QStringLiteral("VOLT?"), reply));
    EXPECT_EQ(reply, QStringLiteral("10.06\n"));
    EXPECT_TRUE(modComm::Send488DevQuery(addr, QStringLiteral("OKQ?"), reply));
    // The device sent "OK12.00\n"; the leading OK is taken off before the caller sees the reply.
    EXPECT_EQ(reply, QStringLiteral("12.00\n"));
    // A partial answer or none at all within the deadline is a failed query.
    EXPECT_FALSE(modComm::Send488DevQuery(addr, QStringLiteral("PART?"), reply));
    EXPECT_EQ(reply, QStringLiteral("10.0"));
    EXPECT_FALSE(modComm::Send488DevQuery(addr, QStringLiteral("SILENT?"), reply));
    // The partial "10.0" of the query before must not survive in the shared variable.
    EXPECT_EQ(reply, QString());
    dev.ClearTranscript();
    // A text without a question mark is refused as a query before anything is written, which the
    // emptied transcript proves.
    EXPECT_FALSE(modComm::Send488DevQuery(addr, QStringLiteral("VOLT 3"), reply));
    form->MSComm1.InBufferCount();
    EXPECT_TRUE(dev.Received().isEmpty());
}

TEST_F(Ieee488Test, DeadlineRunsOnTheMonotonicClockAcrossMidnight) {
    UseAdapter(kCommAdapterPrologix);
    Attach(5, Prologix);
    ASSERT_TRUE(modComm::Init488());
    // Set after Init488 so that the query itself starts two seconds before midnight. Counted in
    // seconds of the day its deadline would be 86398 + 5 = 86403, which a time of day never
    // reaches.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58)));
    QString addr = QStringLiteral("05"), reply;
    // Ends after its five seconds, although the time of day wraps meanwhile.
    EXPECT_FALSE(modComm::Send488DevQuery(addr, QStringLiteral("SILENT?"), reply));
}

TEST_F(Ieee488Test, AdapterDetectionFailures) {
    UseAdapter(kCommAdapterPrologix);
    EXPECT_FALSE(modComm::Init488());   // no device on COM5
    EXPECT_TRUE(TestLog().contains("Error in Init488: Comm 5 is Invalid Port Number"));
    Attach(5);   // silent
    EXPECT_FALSE(modComm::Init488());
    EXPECT_FALSE(form->MSComm1.PortOpen());
    // The silent device has to go before another takes COM5; Attach then points the table at the
    // new link.
    devices.clear();
    Attach(5, [](const QByteArray&) { return QByteArray("Other adapter 1.0\r\n"); });
    EXPECT_FALSE(modComm::Init488());
    // A wrong answer leaves the port open, whereas silence closed it above.
    EXPECT_TRUE(form->MSComm1.PortOpen());
    UseAdapter(kCommAdapterTDK);
    // The device that failed as a Prologix is accepted here, so this type does not depend on the
    // version text.
    EXPECT_TRUE(modComm::Init488());
}

TEST_F(Ieee488Test, TdkLinkAddressesThenSends) {
    UseAdapter(kCommAdapterTDK);
    Sim::ScriptedDevice& dev = Attach(5, [](const QByteArray& f) -> QByteArray {
        if (f.startsWith("ADR")) return "OK";
        if (f == "PV?") return "10.00\r\n";
        return {};
    });
    ASSERT_TRUE(modComm::Init488());
    QString addr = QStringLiteral("ADR 06"), reply;
    EXPECT_TRUE(modComm::Send488DevQuery(addr, QStringLiteral("PV?"), reply));
    EXPECT_EQ(reply, QStringLiteral("10.00\r\n"));
    // The address text goes out as a frame of its own before the query, and its "OK" does not end
    // up in the reply. Init488 itself sent nothing.
    EXPECT_EQ(dev.Frames(), (QStringList{"ADR 06", "PV?"}));
}

} // namespace
