// The raw RS-232 sender, its log, the command files, serial relay codes and
// the port scan, against a recording device on COM4.
#include "SerialFixture.h"

#include "common/VBConv.h"

namespace {

using SerialPortTest = SerialFixture;

TEST_F(SerialPortTest, SendRS232PiecesAndHexItems) {
    // The wire column is what the device must receive, byte for byte. The log column is the text
    // alone: each text piece gets a line, an empty piece between two bars gets an empty one, and
    // hex items get none.
    struct Case { QString text; QByteArray wire; QByteArray log; };
    // Hex digits are paired from the left and an odd last one is padded with a zero on its right,
    // so &H1& gives 10 and &HABC& gives AB C0. Without a closing "&", as in A&Hx, the text is sent
    // as it stands.
    const std::vector<Case> cases = {
        {"ABC|&H0D&|DEF", QByteArray("ABC\x0d" "DEF"), "ABC\r\nDEF\r\n"},
        // Text around a hex item is kept: only a "|" right after it is taken as its separator.
        {"AB&H0D&CD", QByteArray("AB\x0d" "CD"), "AB\r\nCD\r\n"},
        // Characters of the command files' code page keep their byte.
        {"\u20AC5 \u00B0C&H0D&", QByteArray("\x80" "5 \xb0" "C\x0d"), "\x80" "5 \xb0" "C\r\n"},
        {"A&B", "A&B", "A&B\r\n"},
        {"A&Hx", "A&Hx", "A&Hx\r\n"},
        {"&H1&", QByteArray("\x10"), ""},
        {"&HABC&", QByteArray("\xab\xc0"), ""},
        {"X|", "X", "X\r\n"},
        {"A||B", "AB", "A\r\n\r\nB\r\n"},
        {"  lead, \"quoted\"", "  lead, \"quoted\"", "  lead, \"quoted\"\r\n"},
    };
    // Every case gets a new device and no log file, so neither bytes nor lines of an earlier case
    // can count towards it.
    for (const Case& c : cases) {
        Sim::ScriptedDevice& dev = Attach(4);
        QFile::remove(Lookup("Serial.Log"));
        EXPECT_TRUE(modComm::SendRS232(c.text)) << c.text.toStdString();
        // SendRS232 closes the port itself, which is why the check below has to open it again.
        EXPECT_FALSE(form->MSComm1.PortOpen());
        bool o = true;   // a read after reopening syncs with the device
        modComm::OpenCommPort(o, 4);
        form->MSComm1.InBufferCount();
        EXPECT_EQ(dev.Received(), c.wire) << c.text.toStdString();
        EXPECT_EQ(ReadFile(Lookup("Serial.Log")), c.log) << c.text.toStdString();
        // False closes the port; this comes before the device is destroyed, so the next case
        // starts with a closed port.
        bool closeIt = false;
        modComm::OpenCommPort(closeIt);
        devices.clear();
    }
}

TEST_F(SerialPortTest, HexItemConversion) {
    // An item without digits and a text that is no item both give an empty Variant rather than an
    // empty array, so callers can test isEmpty.
    EXPECT_TRUE(modComm::HexItemToBytes(QStringLiteral("&H&")).isEmpty());
    EXPECT_TRUE(modComm::HexItemToBytes(QStringLiteral("ABC")).isEmpty());
    // The marker and the digits may be in lower case. The three characters G1a are padded to G1a0
    // and read as the pairs G1 and a0.
    const Variant v = modComm::HexItemToBytes(QStringLiteral("&hG1a&"));
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(VB::CByte(v.array().get(0)), 0);      // no leading hex digit
    EXPECT_EQ(VB::CByte(v.array().get(1)), 0xA0);   // odd count padded
}

TEST_F(SerialPortTest, EmptyTextAndUnopenablePortSendNothing) {
    EXPECT_FALSE(modComm::SendRS232(QString()));
    // COM4 points at a device that does not exist: the open is reported as failed.
    EXPECT_FALSE(modComm::SendRS232(QStringLiteral("ABC")));
    // The log is written only once the port is open, so a failed send leaves no trace in it.
    EXPECT_FALSE(QFile::exists(Lookup("Serial.Log")));
    EXPECT_TRUE(State().Comm.LastCommError.startsWith(QStringLiteral("Error in OpenCommPort: ")));
    bool open = true;
    EXPECT_FALSE(modComm::OpenCommPort(open, 4));
    EXPECT_TRUE(TestLog().contains("Error in OpenCommPort: Invalid Port Number"));
}

TEST_F(SerialPortTest, SerialLogStartsAgainPastItsLimit) {
    struct Case { int size; bool kept; };
    // The size is tested before the line is added: 20001 bytes are dropped and leave 6, NEXT with
    // its line end, while 20000 are kept and grow to 20006.
    for (const Case c : {Case{20001, false}, Case{20000, true}}) {
        WriteFile(Lookup("Serial.Log"), QByteArray(c.size, 'x'));
        QString line = QStringLiteral("NEXT");
        modComm::WriteSerialLog(line);
        const QByteArray log = ReadFile(Lookup("Serial.Log"));
        EXPECT_EQ(log.size(), (c.kept ? c.size : 0) + 6) << c.size;
        EXPECT_TRUE(log.endsWith("NEXT\r\n"));
    }
}

TEST_F(SerialPortTest, CommandFileSendsEveryCharacterOfItsLines) {
    Sim::ScriptedDevice& dev = Attach(4);
    // Only an apostrophe in the first column makes a comment, and empty lines are skipped. Line
    // ends of the file are not sent: the one carriage return on the wire comes from &H0D&, and RUN
    // follows it with nothing after.
    WriteFile(Lookup("$$Init.232"),
              "' a comment\r\n\r\n  ' blanks first: sent\r\nSET 1, \"A\"|&H0D&|\r\nRUN\r\n");
    QString msg;
    EXPECT_TRUE(modComm::InitComm(kCommTypeSerial, msg)) << msg.toStdString();
    EXPECT_TRUE(msg.isEmpty());
    bool o = true;
    modComm::OpenCommPort(o, 4);
    form->MSComm1.InBufferCount();
    EXPECT_EQ(dev.Received(), QByteArray("  ' blanks first: sentSET 1, \"A\"\rRUN"));
}

TEST_F(SerialPortTest, CommandFileFailures) {
    QString msg;
    EXPECT_FALSE(modComm::SendCommFile(kCommTypeSerial, Lookup("$$End.232"), msg));
    EXPECT_EQ(msg, QStringLiteral("Bad comm. command file: ") + Lookup("$$End.232"));
    // A file with nothing to send succeeds even though COM4 is absent, so the port matters only
    // once there is a command.
    WriteFile(Lookup("$$End.232"), "'only comments\r\n\r\n");
    EXPECT_TRUE(modComm::EndComm(kCommTypeSerial, msg));
    WriteFile(Lookup("$$End.232"), "STOP\r\nNEVER\r\n");   // COM4 is absent
    EXPECT_FALSE(modComm::EndComm(kCommTypeSerial, msg));
    // The message names the first command that failed; NEVER is not reached.
    EXPECT_EQ(msg, QStringLiteral("Command failed: STOP"));
    // There is no $$Init.232 here, yet the message is about the port: InitComm tries the port
    // before it reports on the file.
    EXPECT_FALSE(modComm::InitComm(kCommTypeSerial, msg));
    EXPECT_EQ(msg, QStringLiteral("COM4 RS-232 Port failed to open correctly."));
}

TEST_F(SerialPortTest, LinkTypeAndLookupTables) {
    EXPECT_EQ(modComm::CheckCommType(), kCommTypeNone);
    // An empty file is enough, since its presence decides the link type and not its content.
    WriteFile(Lookup("$$Init.232"), "");
    EXPECT_EQ(modComm::CheckCommType(), kCommTypeSerial);
    WriteFile(Lookup("$$init.488"), "");   // found without regard to case
    // Both init files are present now, and the .488 one wins.
    EXPECT_EQ(modComm::CheckCommType(), kCommTypeIEEE488);
    WriteFile(Lookup("$$temp.232"), "");
    // With these three files in place, only the pair 3 and 2 is found; changing either number, as
    // the calls below do, gives False.
    int32_t kind = 3, link = 2;
    EXPECT_TRUE(modComm::CheckCommFile(kind, link));
    link = 1;
    EXPECT_FALSE(modComm::CheckCommFile(kind, link));
    kind = 1;
    link = 2;
    EXPECT_FALSE(modComm::CheckCommFile(kind, link));
    link = 0;
    kind = 3;
    EXPECT_FALSE(modComm::CheckCommFile(kind, link));
}

TEST_F(SerialPortTest, SerialRelayCodes) {
    // Both arguments are rewritten: the unit number is moved into unit, and code keeps only the
    // text to send. Leading blanks do not matter.
    QString code = QStringLiteral("  232=5<0>RELAY ON");
    int16_t unit = 0;
    EXPECT_TRUE(modComm::IsSerialRelayCode(code, unit));
    EXPECT_EQ(unit, 5);
    EXPECT_EQ(code, QStringLiteral("RELAY ON"));
    code = QStringLiteral("232=RELAY ON");
    // A code without a unit number leaves unit as the caller set it, so 7 must come back
    // unchanged.
    unit = 7;
    EXPECT_TRUE(modComm::IsSerialRelayCode(code, unit));
    EXPECT_EQ(unit, 7);
    EXPECT_EQ(code, QStringLiteral("RELAY ON"));
    code = QStringLiteral("12");
    EXPECT_FALSE(modComm::IsSerialRelayCode(code, unit));
}

TEST_F(SerialPortTest, RelayLinkRunsInitFileOnceAndEndFileAtTheEnd) {
    Sim::ScriptedDevice& dev = Attach(4);
    WriteFile(Lookup("$$Init.232"), "INIT\r\n");
    WriteFile(Lookup("$$End.232"), "END\r\n");
    QString a = QStringLiteral("R1|"), b = QStringLiteral("R2|");
    // The second argument chooses the action: 1 sends the code, 2 ends the link.
    int16_t send = 1, end = 2;
    EXPECT_EQ(modComm::RelaySerialComm(a, send), QString());
    EXPECT_EQ(modComm::RelaySerialComm(b, send), QString());
    // This flag carries the link's state between calls: the first send runs the init file and sets
    // it, and the second finds it set and sends R2 alone.
    EXPECT_TRUE(State().Comm.CommLinkState.RelayLinkOpen);
    // Ending runs the end file and ignores the code passed along, so R1 appears only once in the
    // bytes below.
    EXPECT_EQ(modComm::RelaySerialComm(a, end), QString());
    EXPECT_FALSE(State().Comm.CommLinkState.RelayLinkOpen);
    bool o = true;
    modComm::OpenCommPort(o, 4);
    form->MSComm1.InBufferCount();
    EXPECT_EQ(dev.Received(), QByteArray("INITR1R2END"));
}

TEST_F(SerialPortTest, RelayLinkErrors) {
    // COM4 is still absent, so this first call already fails while initialising the link.
    QString code = QStringLiteral("R1");
    int16_t send = 1;
    EXPECT_EQ(modComm::RelaySerialComm(code, send),
              QStringLiteral("Error Initializing Relay Serial Comm: COM4 RS-232 Port failed to open correctly."));
    Attach(4);
    WriteFile(Lookup("$$Init.232"), "'nothing\r\n");
    devices.clear();   // the device goes away after the link was initialised
    // Destroying the device does not change the port table, which would still name its old link;
    // this restores the fixture's absent path.
    SerialPorts::SetDevicePath(4, root.path() + QStringLiteral("/absent/tty4"));
    // Set by hand so that RelaySerialComm skips the initialisation and the failure comes from
    // sending the code.
    State().Comm.CommLinkState.RelayLinkOpen = true;
    EXPECT_EQ(modComm::RelaySerialComm(code, send),
              QStringLiteral("Error Sending Relay Serial Command  R1  in RelaySerialComm"));
}

TEST_F(SerialPortTest, FindComPortsListsPresentPortsInOrder) {
    // Attached in descending order, so the ascending result cannot simply be the order of
    // attachment.
    Attach(7);
    Attach(3);
    // Bounds 0 to -1 make an empty array; FindComPorts resizes it to the ports it finds.
    VBArray ports(VarType::Integer, 0, -1);
    EXPECT_TRUE(modComm::FindComPorts(ports));
    ASSERT_EQ(ports.UBound(), 1);
    EXPECT_EQ(VB::CInt(ports.get(0)), 3);
    EXPECT_EQ(VB::CInt(ports.get(1)), 7);
    devices.clear();
    // The table still names the links of both devices, so a port counts as present by its device
    // and not by its entry.
    EXPECT_FALSE(modComm::FindComPorts(ports));
}

} // namespace
