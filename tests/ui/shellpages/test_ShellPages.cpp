// The second half of the shell: the system options page against the real
// server (editing, saving, refusals, the booster), the options password, the
// backup and copy windows, the share handling with a share service of our own,
// the live update against a loopback HTTPS server with a test certificate, the
// package installation, and the start-up reminders at their day counts.
#include "../shell/ShellTestSupport.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Download.h"
#include "platform/profile/Profile.h"
#include "platform/shares/Shares.h"
#include "platform/zip/Zip.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/CommonDialog.h"
#include "ui/forms/DriveDirList.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/shell/frmDataStorageOptions.h"
#include "ui/shell/frmSpectrILightILT950.h"
#include "ui/shell/frmSystemBackupDataDirectory.h"
#include "ui/shell/frmSystemBackupReminder.h"
#include "ui/shell/frmSystemCopyFilesToLocations.h"
#include "ui/shell/frmSystemDebug.h"
#include "ui/shell/frmSystemDefaults.h"
#include "ui/shell/frmSystemLiveUpdate.h"
#include "ui/shell/frmSystemOptions.h"
#include "ui/shell/frmSystemOptionsPassword.h"
#include "ui/shell/frmSystemShareReminder.h"
#include "ui/shell/frmSystemSoftwareInstall.h"
#include "ui/shell/frmSystemTips.h"
#include "ui/shell/modBrowseForFolder.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modLiveUpdate.h"
#include "ui/shell/modMasterCode.h"
#include "ui/shell/modNet.h"
#include "ui/shell/modShellPages.h"
#include "ui/shell/modUpdateSignature.h"
#include "ui/shell/modWaitUtils.h"

#include "OperatorInput.h"
#include "QtTestRunner.h"
#include "ServerFolders.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

#include <zip.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

// The day comes from Clock::Date(), so it is counted from the same clock that the tests move with
// Clock::Advance. The result is the text form of a whole date without a time, the form these tests
// write into BackupDate and Update Date and compare the ini values with.
QString DaysAgo(int n) {
    const QDate d = Clock::Date().addDays(-n);
    return VB::CStr(Variant::Date(VB::DateSerial(d.year(), d.month(), d.day())));
}

// Builds the path from KESTREL_SOURCE_DIR. If that variable is not set the path starts at
// "/tests/fixtures/", the files fail to open and the readers below get empty content, so the test
// run must set it.
QString Fixture(const QString& rel) { return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/" + rel; }

template <class T>
T* Child(QWidget* w, const QString& name) {
    T* c = w->findChild<T*>(name);
    if (!c) qWarning("no control %s", qPrintable(name));
    return c;
}

// A zip archive of the given members (name -> content).
QByteArray MakeZip(const QString& path, const QList<QPair<QString, QByteArray>>& members) {
    int err = 0;
    // ZIP_TRUNCATE empties an archive already at the path, so a test may build a second package
    // under the same name. If the archive cannot be opened the result is an empty byte array.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return {};
    for (const auto& m : members) {
        // libzip reads the buffer only when the archive is closed, so the member needs a copy that
        // outlives this loop pass. The last argument 1 of zip_source_buffer hands the copy to
        // libzip, which releases it with free(); hence malloc and not new. The extra byte keeps
        // the request above zero for an empty member.
        void* copy = malloc(size_t(m.second.size()) + 1);
        memcpy(copy, m.second.constData(), size_t(m.second.size()));
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(m.second.size()), 1);
        // The member name is passed on exactly as given. The refusal tests depend on that to build
        // archives with members such as "../../evil.sh" and "/etc/evil.conf".
        zip_file_add(z, m.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    }
    // The archive is written to disk by this close. Reading the file back has to come after it;
    // before, there would be nothing to read. The returned bytes are what the tests serve, sign
    // and compare with the downloaded file.
    zip_close(z);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// An Ed25519 key pair of the test's own: the public half goes into the
// program folder as the publishing key, the private half signs packages.
class SigningKey {
public:
    SigningKey() {
        // Every failure here leaves mKey null. WritePublic then returns false, and because init()
        // checks that result, a key that could not be made stops the test at its start and not in
        // a later signature check.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &mKey);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(mKey); }
    // The object owns mKey and frees it in the destructor, so a copy would free the same key
    // twice.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // Writes the public half as PEM: first into a memory BIO, then from there to the file. It
    // returns false when there is no key, when the PEM cannot be made, when the file cannot be
    // opened or when fewer bytes than expected are written.
    bool WritePublic(const QString& path) const {
        BIO* bio = BIO_new(BIO_s_mem());
        if (!mKey || !bio || PEM_write_bio_PUBKEY(bio, mKey) != 1) {
            BIO_free(bio);
            return false;
        }
        char* data = nullptr;
        // The pointer set here refers to memory inside the BIO and is not a copy, so the file must
        // be written before BIO_free.
        const long n = BIO_get_mem_data(bio, &data);
        QFile f(path);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(data, n) == n;
        BIO_free(bio);
        return ok;
    }
    // The 64 bytes of the signature over `bytes`.
    QByteArray Sign(const QByteArray& bytes) const {
        // An Ed25519 signature is 64 bytes long. `len` goes into the call as the room in the
        // buffer and comes back as the length used, which is why the result is cut to `len`.
        QByteArray sig(64, '\0');
        size_t len = size_t(sig.size());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest argument is null because Ed25519 does its own hashing and takes no separate
        // digest. For the same reason the message is signed in one call to EVP_DigestSign and not
        // fed in parts.
        const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, mKey) == 1 &&
                        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                                       reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())) == 1;
        EVP_MD_CTX_free(ctx);
        // A failed signing gives an empty array, not 64 zero bytes, so a caller can tell it from a
        // signature.
        return ok ? sig.left(int(len)) : QByteArray();
    }

private:
    EVP_PKEY* mKey = nullptr;
};

// A tiny HTTPS server on the loopback address, with the test certificate:
// it answers GET requests from a table of paths.
class UpdateServer : public QObject {
public:
    // Loads the certificate, its key and the test authority from the fixtures, then listens on the
    // loopback address. Port 0 lets the system pick a free port, so test runs side by side do not
    // collide; Base() and BaseName() read the chosen port back.
    UpdateServer() {
        QFile cert(Fixture("update/server.pem")), key(Fixture("update/server.key")), ca(Fixture("update/ca.pem"));
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        ca.open(QIODevice::ReadOnly);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(cert.readAll()));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        // This setting concerns the client's certificate, which the server does not ask for. It
        // does not relax the check the client makes of the server; that one depends on the
        // authority returned by Ca().
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        mCa = QSslCertificate::fromData(ca.readAll());
        mServer.setSslConfiguration(tls);
        // Connected before listen() so that no early connection is missed. The loop takes every
        // waiting connection and ends when nextPendingConnection() returns null.
        QObject::connect(&mServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = mServer.nextPendingConnection()) Serve(s);
        });
        mServer.listen(QHostAddress::LocalHost, 0);
    }
    QList<QSslCertificate> Ca() const { return mCa; }
    QString Base() const { return QStringLiteral("https://127.0.0.1:%1").arg(mServer.serverPort()); }
    QString BaseName() const { return QStringLiteral("https://localhost:%1").arg(mServer.serverPort()); }
    // Bodies by request path, looked up when the request arrives. A test can therefore change a
    // page between two clicks, and a path that is not in the table is answered with 404, which is
    // how a missing package or signature is played.
    QHash<QString, QByteArray> pages;
    // The path of each complete request, in order of arrival, including those answered with 404. A
    // connection that breaks off before a request is sent, as in a refused TLS handshake, adds
    // nothing, so tests can count what the client really asked for.
    QStringList requests;

private:
    void Serve(QTcpSocket* s) {
        // A request may arrive in several pieces, so each connection collects its bytes in a
        // buffer of its own. The shared pointer is held by the lambda and lives as long as the
        // connection between signal and lambda does.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            // The blank line ends the request headers; until it has arrived nothing is answered. A
            // request body is not expected, since only GET is served.
            if (!buffer->contains("\r\n\r\n")) return;
            // The request line has the form "GET /path HTTP/1.1"; the second word is the path. A
            // line with fewer words gives an empty path and so a 404.
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
            requests << path;
            QByteArray reply;
            if (pages.contains(path)) {
                const QByteArray body = pages.value(path);
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            } else {
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            }
            s->write(reply);
            // disconnectFromHost() first sends what is still waiting to be written and then
            // closes, so the reply is not cut off. One connection carries one reply, as its
            // "Connection: close" says, and the socket deletes itself once it is disconnected.
            s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
    QSslServer mServer;
    QList<QSslCertificate> mCa;
};

// A share service of our own: shares in a list; every call recorded.
class FakeShares : public Shares::Service {
public:
    QList<Shares::Share> shares;
    QStringList calls;
    // This service is at hand in every test. The case without a service is tested by putting in
    // the Samba service with a path that does not exist.
    bool Available(QString&) override { return true; }
    bool List(QList<Shares::Share>& out) override {
        calls << "list";
        out = shares;
        return true;
    }
    bool Delete(const QString& name) override {
        calls << "delete " + name;
        // The name is compared with its letter case. Removing inside the loop is fine because the
        // method returns at once and does not use the index again; a name that is not in the list
        // gives false.
        for (int i = 0; i < shares.size(); ++i)
            if (shares[i].Name == name) {
                shares.removeAt(i);
                return true;
            }
        return false;
    }
    bool Add(const Shares::Share& s) override {
        calls << "add " + s.Name;
        shares << s;
        return true;
    }
    QStringList Names() const {
        // Sorted, so that a comparison does not depend on the order in which shares were created
        // again. Capitals sort before small letters: IPC$, PRINTER$, data, laser.
        QStringList n;
        for (const auto& s : shares) n << s.Name;
        n.sort();
        return n;
    }
};

Shares::Share MakeShare(const QString& name, int type, const QString& path = "/srv/x") {
    Shares::Share s;
    s.Name = name;
    s.Type = type;
    s.Path = path;
    // The remark is made from the name so that a share created again can be told from one created
    // with only its name: "data" must come back with "remark of data".
    s.Remark = "remark of " + name;
    return s;
}

// Yes on the installation page: what it launched, whether it is updating,
// and the message boxes it showed.
struct YesOutcome {
    bool updating = false;
    QString launched;
    QString boxes;
};
// Opens the installation page modally, presses Yes and returns the outcome. The launcher only
// notes the path it is given and answers true, as if the installer had started, so no package
// content runs during the tests.
YesOutcome PressYesToInstall() {
    // The launcher stays set after this function returns, until the next SetLauncher. It therefore
    // shares ownership of the string; a reference to a local variable would point to nothing by
    // then.
    auto launched = std::make_shared<QString>();
    frmSystemSoftwareInstall::SetLauncher([launched](const QString& p) {
        *launched = p;
        return true;
    });
    Env().Boxes().clear();
    frmSystemSoftwareInstall& install = frmSystemSoftwareInstall::Instance();
    install.Unload();
    // Show(vbModal) returns only after the window has closed, so the click has to be arranged
    // before it. The tests below follow the same order: WhenShown first, then the call that opens
    // the window. A window with nobody to close it would hang the run.
    WhenShown("frmSystemSoftwareInstall", [&install](Form*) { Click(install.SonicClickYesBtn); });
    install.Show(vbModal);
    return {install.Updating(), *launched, Env().Boxes().join("//")};
}

} // namespace

class ShellPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Options page, password and defaults.
    void optionsEditAndSaveWritesExactLimits();
    void optionsShowTheStoredEquilibriumCriterion_data();
    void optionsShowTheStoredEquilibriumCriterion();
    void optionsSaveThatTheServerRefusesStaysOnThePage();
    void boosterSelectionFallsBackToTwoHundredAmps();
    void passwordAcceptsSystemPasswordAndMasterCodeAndThrottles();
    void defaultsDialogOriginalDefaultsSaved();

    // Backup and copy.
    void backupNumbering();
    void backupTwiceThenAbortedBackupSetsNoDate();
    void copyToFailingStoreSaysSoAndAsksBeforeReplacingNewer();
    void dataStoreRowsFillInOrder();

    // Shares.
    void sharesRecordedBeforeDeletionAndRestoredAfterACrash();
    void shareReminderAtStartupDeletesAndExitRestores();

    // Live update and installation.
    void versionsCompareNumerically();
    void liveUpdateFindsNewerVersionAndDownloadsPackage();
    void liveUpdateRefusesDamagedOrEscapingPackages_data();
    void liveUpdateRefusesDamagedOrEscapingPackages();
    void liveUpdateRefusesUnsignedPackages_data();
    void liveUpdateRefusesUnsignedPackages();
    void packageSignedWithTheDocumentedCommandLineVerifies();
    void signedPackageWithoutInstallerSaysWhatIsMissing();
    void declinedPackageIsDeletedWhateverTheCaseOfItsName();
    void liveUpdateNeedsHttpsAndTheCertificate();
    void liveUpdateSaysWhyTheCheckFailed();
    void startupOffersDownloadedPackageAndStartsCheckedInstaller();
    void updateDateAfterTheReminder_data();
    void updateDateAfterTheReminder();

    // Start-up reminders.
    void startupRemindersAtTheirDayCounts();

    // Small windows.
    void debugWindowSplitsPathsAndSaves();
    void tipsFallBackToTheFirstOnAShortLine();
    void spectroradiometerWindowKeepsButtonsByOpenState();
    void spectroradiometerReadingsKeepTheirLeadingZero_data();
    void spectroradiometerReadingsKeepTheirLeadingZero();

private:
    void WriteIni(const QByteArray& extra = QByteArray());
    void Start(const QStringList& args = {});
    frmSystemOptions* OpenOptions();
    // Held here and by the Shares module at the same time: the tests change the list through this
    // pointer while the program works on it through the service.
    std::shared_ptr<FakeShares> mShares;
    // The program's share folder for the running test, under the test's root. Tests may delete or
    // replace UpdateKey.pem in it without touching the build tree.
    QString mShare;
    // The value of KESTREL_SHARE_DIR before the test. Null means that the variable was not set,
    // which cleanup() tells apart from an empty value.
    QByteArray mSavedShare;
    std::unique_ptr<SigningKey> mKey;
};

void ShellPagesTest::init() {
    // SetUp comes first because the steps below use Env().Root(). The rest brings module state
    // that outlives a single test back to a known start: the password throttle, the table of
    // deleted shares, the outcome of the last update attempt and the replaceable handlers.
    Env().SetUp();
    modShellPages::RegisterPages();
    modMasterCode::ResetThrottle();
    modNet::ResetForTests();
    mShares = std::make_shared<FakeShares>();
    Shares::SetService(mShares);
    modLiveUpdate::SetLastAttempt(modLiveUpdate::UpdateAttempt::None);
    // A program folder of this test's own, holding its own publishing key.
    mShare = Env().Root() + "/share";
    QDir().mkpath(mShare);
    const QDir built(qEnvironmentVariable("KESTREL_BINARY_DIR") + "/share");
    // The built files are only linked, so the program finds them as usual. UpdateKey.pem is left
    // out because the test writes its own: writing to a link would go through it and change the
    // key in the build tree.
    for (const QString& n : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (n != "UpdateKey.pem") QFile::link(built.filePath(n), mShare + "/" + n);
    // Must be read before the next line overwrites the variable, or cleanup() would put back the
    // test's own folder.
    mSavedShare = qgetenv("KESTREL_SHARE_DIR");
    qputenv("KESTREL_SHARE_DIR", mShare.toLocal8Bit());
    mKey = std::make_unique<SigningKey>();
    QVERIFY(mKey->WritePublic(mShare + "/UpdateKey.pem"));
    frmSystemBackupDataDirectory::SetCancelCheck({});
    frmSystemSoftwareInstall::SetLauncher({});
    Desktop::SetExtraCaCertificates({});
    CommonDialog::SetHandler({});
}

void ShellPagesTest::cleanup() {
    // isNull() and not isEmpty(): a variable that was not set is removed again, one that was set
    // to an empty text keeps that text.
    if (mSavedShare.isNull()) qunsetenv("KESTREL_SHARE_DIR");
    else qputenv("KESTREL_SHARE_DIR", mSavedShare);
    mKey.reset();
    // Pages that stay loaded keep the server of their test: unloaded here.
    for (Form* f : std::initializer_list<Form*>{&frmSystemOptions::Instance(), &frmSystemOptionsPassword::Instance(),
                                                &frmSpectrILightILT950::Instance()})
        if (f->IsLoaded()) f->Unload();
    Env().TearDown();
    modShellPages::UnregisterPages();
    Shares::SetService(nullptr);
    // The handlers may hold references to local variables of the test that set them. Clearing them
    // here keeps a later test from calling into a function that has already returned.
    modBrowseForFolder::SetHandler({});
    frmSystemBackupDataDirectory::SetCancelCheck({});
    frmSystemSoftwareInstall::SetLauncher({});
    Desktop::SetExtraCaCertificates({});
    CommonDialog::SetHandler({});
}

// Quorvane.ini with the start-up reminders off (plus extra lines).
void ShellPagesTest::WriteIni(const QByteArray& extra) {
    // Both dates are today's, so no days have passed and neither dated reminder is due. The file
    // has one section and `extra` goes to its end, so keys such as UpdateServer land in [General];
    // each extra line must bring its own line end.
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n" + extra);
}

void ShellPagesTest::Start(const QStringList& args) {
    // The check returns from this helper only. When the start fails the test is marked as failed,
    // with the recorded message boxes as the reason, but the calling test goes on to its next
    // line.
    QVERIFY2(modStartup::Main(args), qPrintable(Env().Boxes().join(" // ")));
}

// Opens the options the way an operator does, through the button on the main page, and waits up to
// five seconds for the page. The result is null when the button is missing or disabled or the page
// does not appear, so callers check it before use.
frmSystemOptions* ShellPagesTest::OpenOptions() {
    Form* main = modPageStack::MainPage();
    auto* button = main->findChild<SonicClickButton*>("SonicClickSystemOptionsBtn");
    if (!button || !button->isEnabled()) return nullptr;
    Click(button);
    frmSystemOptions* page = &frmSystemOptions::Instance();
    if (!QTest::qWaitFor([page] { return page->isVisible(); }, 5000)) return nullptr;
    return page;
}

// ---------------------------------------------------------------- options

void ShellPagesTest::optionsEditAndSaveWritesExactLimits() {
    Env().InstallSysparam();
    const QString sys = Env().AppDir() + "sysparam.dat";
    // Written before Start() so that the server reads it as it comes up. A limit with a decimal is
    // chosen on purpose: the page shows 48, and if a save sent the shown number back, the file
    // would change from 47.6 to 48.
    QVERIFY(Profile::WritePrivateProfileString("General", "VoltageLimit", "47.6", sys));
    WriteIni();
    Start();
    frmSystemOptions* page = OpenOptions();
    QVERIFY(page);
    // The limits and the calibration scales as the server keeps them.
    Profile::ClearCache();
    // Ten values: the two limits followed by Scale0 to Scale7. `after` is filled by the same loops
    // in the same order after the save, and the two lists must be equal.
    QStringList kept;
    for (const char* k : {"VoltageLimit", "CurrentLimit"}) kept << Profile::GetPrivateProfileString("General", k, "", sys);
    for (int i = 0; i < 8; ++i) kept << Profile::GetPrivateProfileString("ScaleData", QStringLiteral("Scale%1").arg(i), "", sys);
    QCOMPARE(kept[0], QStringLiteral("47.6"));
    // What the server holds is shown.
    QCOMPARE(page->LabelMaxVoltage->text(), QStringLiteral("48"));
    QCOMPARE(page->LabelMaxCurrent->text(), QStringLiteral("10"));
    QCOMPARE(page->LabelSenseCurrentsFld->text(), QStringLiteral("1, 5"));
    QCOMPARE(page->ComboAdjSenseCurrent->Text(), QStringLiteral("10"));
    // The installed 0.005 is the dynamic "medium" criterion.
    QVERIFY(page->OptionEquilibriumCriterion(0)->Value());
    QCOMPARE(page->ComboDynamicEquilibrium->Text(), QStringLiteral("medium"));
    QVERIFY(page->ComboDynamicEquilibrium->isEnabled());
    // Just one of the two inputs is open at a time, the one that belongs to the selected option.
    // The up-down still holds 100 although the stored criterion is a dynamic one.
    QVERIFY(!page->TextFixedEquilibrium->isEnabled());
    QCOMPARE(page->UpDownFixedEquil->Value(), 100);
    QVERIFY(Env().Boxes().isEmpty());   // the page's own selections give no jumper warning

    // Edits: a fixed duration in place of the dynamic criterion.
    TickTo(page->OptionEquilibriumCriterion(1), true);
    QVERIFY(page->TextFixedEquilibrium->isEnabled());
    QVERIFY(!page->ComboDynamicEquilibrium->isEnabled());
    // A count typed into the box is the up-down's as the box is left; a text
    // that is not wholly a number is refused and the count stays.
    OperatorInput::TypeInto(page->TextFixedEquilibrium, "30 s");
    // "30 s" begins with a number but is not wholly one. The text box also goes back to 100, so
    // the page does not show a value that it has not taken.
    QCOMPARE(page->UpDownFixedEquil->Value(), 100);
    QCOMPARE(page->TextFixedEquilibrium->Text(), QStringLiteral("100"));
    OperatorInput::TypeInto(page->TextFixedEquilibrium, "30");
    QCOMPARE(page->UpDownFixedEquil->Value(), 30);
    // Cleared so that the count below covers only the tones of the jumper warning: 10 sweeps of 20
    // tones make 200.
    Sound::ClearRecorded();
    ChooseAt(page->ComboAdjSenseCurrent, 3);   // "20"
    QVERIFY2(Env().Boxes().join("").startsWith("You must change the corresponding KB-7\r\nAdj. Sense Current jumper"),
             qPrintable(Env().Boxes().join("//")));
    QCOMPARE(Sound::Recorded().size(), 200);   // ten falling sweeps of 20 tones
    ArrowUp(page->UpDownMaxJunctionTemp);
    QCOMPARE(page->LabelMaxJunctionTempFld->text(), QStringLiteral("155"));
    // (Pasted: as typed, the "-" alone would be refused.)
    PasteInto(page->TextSystemPasswordFld, "ab1-x");
    // The text is cut at the dash and the x behind it goes too; dropping only the dash would have
    // left "ab1x".
    QCOMPARE(page->TextSystemPasswordFld->Text(), QStringLiteral("ab1"));

    // Save answered No sends nothing.
    Env().Boxes().clear();
    // The answer is chosen by the opening words of the question. Setting it again further down
    // replaces No by Yes for the second click on Save.
    Env().Answer("Are you sure you want to save", Desktop::vbNo);
    Click(page->SonicClickSaveBtn);
    QCOMPARE(Profile::GetPrivateProfileString("General", "EquilCriterion", "", sys), QStringLiteral("0.005"));
    QVERIFY(page->IsLoaded());

    Env().Answer("Are you sure you want to save", Desktop::vbYes);
    Click(page->SonicClickSaveBtn);
    Profile::ClearCache();
    QCOMPARE(Profile::GetPrivateProfileString("General", "EquilCriterion", "", sys), QStringLiteral("30"));
    // The file keeps this current in units of 10 microamperes: 20 mA divided by 0.01 mA gives
    // 2000.
    QCOMPARE(Profile::GetPrivateProfileString("General", "AdjSenseCurrentIn10MicroAmpUnits", "", sys), QStringLiteral("2000"));
    QCOMPARE(Profile::GetPrivateProfileString("General", "JcnTempLimit", "", sys), QStringLiteral("155"));
    QCOMPARE(Profile::GetPrivateProfileString("General", "SystemPassword", "", sys), QStringLiteral("ab1"));
    // The limits go back exactly: no calibration reset by a rounded voltage.
    QStringList after;
    for (const char* k : {"VoltageLimit", "CurrentLimit"}) after << Profile::GetPrivateProfileString("General", k, "", sys);
    for (int i = 0; i < 8; ++i) after << Profile::GetPrivateProfileString("ScaleData", QStringLiteral("Scale%1").arg(i), "", sys);
    QCOMPARE(after, kept);
    QVERIFY(!page->IsLoaded());
    // Besides the file, the parameters held in memory must have changed, since the program goes on
    // working with those.
    QCOMPARE(VB::CDbl(G().gSysParams.array().get(kSP_EquilCrit)), 30.0);
    // A refusal by the server comes in a box with this title, as the test of the refused save
    // shows. None of them may appear here.
    QVERIFY(!Env().Boxes().join("").contains("Test Server Message"));
}

// The three dynamic criteria and fixed durations, a duration outside the
// up-down's 1 to 2000 brought within it.
void ShellPagesTest::optionsShowTheStoredEquilibriumCriterion_data() {
    // `option` is the index of the option button that must be on: 0 for the dynamic criterion, 1
    // for a fixed duration. `dynamic` is compared only for option 0, so the rows with a duration
    // leave it empty.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("dynamic");
    QTest::addColumn<int>("fixed");
    QTest::newRow("tight") << "0.002" << 0 << "tight" << 100;
    QTest::newRow("medium") << "0.005" << 0 << "medium" << 100;
    QTest::newRow("loose") << "0.01" << 0 << "loose" << 100;
    // 0.1 is not one of the three dynamic values and is read as a duration. It lies below the
    // smallest count and is raised to 1, just as 5000 in the last row is lowered to 2000.
    QTest::newRow("below the shortest duration") << "0.1" << 1 << "" << 1;
    QTest::newRow("a duration") << "45" << 1 << "" << 45;
    QTest::newRow("above the longest duration") << "5000" << 1 << "" << 2000;
}

void ShellPagesTest::optionsShowTheStoredEquilibriumCriterion() {
    QFETCH(QString, stored);
    QFETCH(int, option);
    QFETCH(QString, dynamic);
    QFETCH(int, fixed);
    Env().InstallSysparam();
    // Has to be in the file before Start(), because the page shows what the server read when it
    // came up.
    QVERIFY(Profile::WritePrivateProfileString("General", "EquilCriterion", stored, Env().AppDir() + "sysparam.dat"));
    WriteIni();
    Start();
    frmSystemOptions* page = OpenOptions();
    QVERIFY(page);
    QVERIFY(page->OptionEquilibriumCriterion(option)->Value());
    // The other index: 1 - 0 is 1 and 1 - 1 is 0. Both buttons are checked, so two of them on at
    // once would be noticed.
    QVERIFY(!page->OptionEquilibriumCriterion(1 - option)->Value());
    if (option == 0) QCOMPARE(page->ComboDynamicEquilibrium->Text(), dynamic);
    QCOMPARE(page->ComboDynamicEquilibrium->isEnabled(), option == 0);
    QCOMPARE(page->TextFixedEquilibrium->isEnabled(), option == 1);
    QCOMPARE(page->UpDownFixedEquil->Value(), fixed);
}

void ShellPagesTest::optionsSaveThatTheServerRefusesStaysOnThePage() {
    Env().InstallSysparam();
    WriteIni();
    Start();
    frmSystemOptions* page = OpenOptions();
    QVERIFY(page);
    // A folder in the file's place: the server cannot write the new set.
    const QString sys = Env().AppDir() + "sysparam.dat";
    // Kept so that the file can be put back at the end of the test.
    const QByteArray before = Env().ReadFile(sys);
    QVERIFY(QFile::remove(sys));
    // The folder gets a subfolder and so is not empty. It can neither be opened as a file nor be
    // replaced by renaming a new file over it, so the write fails even for a user with full
    // rights.
    QVERIFY(QDir().mkpath(sys + "/blocked"));
    Env().Answer("Are you sure you want to save", Desktop::vbYes);
    Click(page->SonicClickSaveBtn);
    QVERIFY2(Env().Boxes().join("//").contains(
                 "System parameters could not be written to sysparam.dat.|48|Quorvane Test Server Message"),
             qPrintable(Env().Boxes().join("//")));
    // The page has to stay open after a refusal, or the operator's entries would be lost with it.
    // Compare the successful save, after which the page is unloaded.
    QVERIFY(page->IsLoaded());
    QVERIFY(page->isVisible());
    QCOMPARE(page->Status->Panels(1)->Text(), QStringLiteral("System options not saved"));
    // The folder must go first; as long as it stands under that name the file cannot be written
    // back.
    QDir(sys).removeRecursively();
    Env().WriteFile(sys, before);
}

void ShellPagesTest::boosterSelectionFallsBackToTwoHundredAmps() {
    Env().InstallSysparam();
    const QString sys = Env().AppDir() + "sysparam.dat";
    // The settings contradict the files on purpose: the last booster used is the 400 A one, but
    // only the definition of the 200 A booster is put in place below. The fallback is reached
    // through this difference.
    for (const auto& kv : QList<QPair<QString, QString>>{{"PowerAccessoryType", "1"},
                                                          {"BoosterRatedSteadyCurrent", "200"},
                                                          {"LastBoosterUsed", "400"},
                                                          {"3TermDevBoosterV", "0"}})
        QVERIFY(Profile::WritePrivateProfileString("General", kv.first, kv.second, sys));
    Env().WriteFile(Env().AppDir() + "$$booster200.dat", Env().ReadFile(Fixture("config/booster200.dat")));
    // The ini file names 400 A too, so neither of the two places where the last booster is
    // remembered leads to the 200 A file by itself.
    WriteIni("LastBoosterCurr=400\r\n");
    // The booster file names its serial number; a dialog asking for one is a fault here.
    bool askedSerial = false;
    WhenShown("frmSystemBoosterSerialNum", [&askedSerial](Form* f) {
        // Hiding the dialog lets the start go on, so an unexpected question shows up as a failed
        // check and not as a hanging run.
        askedSerial = true;
        f->Hide();
    });
    Start();
    QVERIFY(!askedSerial);
    frmSystemOptions* page = OpenOptions();
    QVERIFY(page);
    // The 400 A file is missing: one message, then 200 A is used.
    QCOMPARE(Env().Boxes().filter("Power Booster definition file does not exist.").size(), 1);
    QVERIFY(page->BoosterOption(1)->Value());
    QCOMPARE(page->txtBoxBoosterI->Text(), QStringLiteral("200"));
    QCOMPARE(page->UpDownBoosterI->Value(), 200);
    // A stored voltage of 0 becomes the booster's maximum voltage.
    QCOMPARE(page->txtBoxPwrBoosterV->Text(), QStringLiteral("20"));
    QCOMPARE(page->UpDownPwrBoosterV->Max(), 20);
    // The size steps of the series.
    const QList<QPair<bool, int>> steps = {{true, 400}, {true, 600}, {false, 400}, {false, 200}, {false, 100}, {false, 100}};
    // The arrows move along the series 100, 200, 400, 600 and not by a fixed amount. From 200: up
    // to 400, up to 600, down to 400, 200 and 100. The last step down stays at 100, the lower end.
    for (const auto& s : steps) {
        if (s.first) ArrowUp(page->UpDownBoosterI);
        else ArrowDown(page->UpDownBoosterI);
        QCOMPARE(page->UpDownBoosterI->Value(), s.second);
        QCOMPARE(page->txtBoxBoosterI->Text(), QString::number(s.second));
    }
    // The steps ended at 100. One step up brings back 200, the value that the saved settings are
    // compared with below.
    ArrowUp(page->UpDownBoosterI);   // 200 again
    Env().Answer("Are you sure you want to save", Desktop::vbYes);
    Click(page->SonicClickSaveBtn);
    Profile::ClearCache();
    QCOMPARE(Profile::GetPrivateProfileString("General", "PowerAccessoryType", "", sys), QStringLiteral("1"));
    QCOMPARE(Profile::GetPrivateProfileString("General", "BoosterRatedSteadyCurrent", "", sys), QStringLiteral("200"));
    // The save writes the booster really in use over the stored 400, so the next start does not
    // look for the missing file again. The voltage of 0 is likewise replaced by the 20 shown on
    // the page.
    QCOMPARE(Profile::GetPrivateProfileString("General", "LastBoosterUsed", "", sys), QStringLiteral("200"));
    QCOMPARE(Profile::GetPrivateProfileString("General", "3TermDevBoosterV", "", sys), QStringLiteral("20"));
    QCOMPARE(G().gIniGeneral.LastBoosterCurr, short(200));
}

void ShellPagesTest::passwordAcceptsSystemPasswordAndMasterCodeAndThrottles() {
    // The program is not started in this test. The program folder and the system parameters, which
    // a start would provide, are therefore set by hand before the password page is shown.
    G().gProgramDir = Env().Root() + "/prog/";
    QDir().mkpath(G().gProgramDir);
    QVERIFY(modMasterCode::Store("4321"));
    // The code itself is not in the file.
    QVERIFY(!Env().ReadFile(modMasterCode::FilePath()).contains("4321"));
    // A code of five digits is refused and the one stored before stays valid: "4321" is accepted
    // further down.
    QVERIFY(!modMasterCode::Store("43210"));
    // The bounds are 1 to 26, and the kSP constants are the indices into this array. Only the
    // password is filled in here.
    VBArray p = VBArray::Variants(1, 26);
    p.set(kSP_SystemPassword, Variant(QStringLiteral("ABC1")));
    G().gSysParams = Variant(p);

    frmSystemOptionsPassword& pw = frmSystemOptionsPassword::Instance();
    frmSystemOptions& options = frmSystemOptions::Instance();
    pw.Show();
    // The boxes are emptied first so that each check sees the messages of its own attempt. The
    // entry field must be empty after OK whether the password was right or wrong.
    auto enter = [&](const QString& text) {
        Env().Boxes().clear();
        TypeInto(pw.TxtPassword, text);
        Click(pw.cmdOK);
        QCOMPARE(pw.TxtPassword->Text(), QString());
    };
    enter("abc1");   // letter case counts
    QCOMPARE(Env().Boxes(), QStringList({"Password incorrect.|0|Quorvane"}));
    QVERIFY(!options.isVisible());
    enter("4321");   // the master code
    QVERIFY(options.isVisible());
    options.Hide();
    enter("ABC1");   // the system password
    QVERIFY(options.isVisible());
    options.Hide();

    // Three wrong entries, then the page waits, doubling.
    enter("x1");
    enter("x2");
    enter("x3");
    // A correct password sets the count of failures back. Had the wrong "abc1" at the start still
    // counted, "x2" would have been the third failure and "x3" would have met the waiting message
    // in place of this one.
    QCOMPARE(Env().Boxes(), QStringList({"Password incorrect.|0|Quorvane"}));
    enter("4321");
    // During the wait even the right code is turned away, so the wait is checked before the
    // password. Such a refused try is not counted as a failure: the next wrong entry is the fourth
    // and leads to 60 seconds, not to 120.
    QVERIFY(!options.isVisible());
    QVERIFY2(Env().Boxes().join("").startsWith("Too many incorrect passwords. Try again in 30 seconds."),
             qPrintable(Env().Boxes().join("")));
    // One second more than the wait of 30, so the page takes entries again. The clock is moved and
    // the test does not really wait.
    Clock::Advance(31);
    enter("x4");   // the fourth failure: 60 s
    QCOMPARE(modMasterCode::SecondsToWait(), 60);
    Clock::Advance(61);
    enter("4321");
    QVERIFY(options.isVisible());
    // The correct entry after the second wait clears the throttle completely; no part of the 60
    // seconds remains.
    QCOMPARE(modMasterCode::SecondsToWait(), 0);
    // The code is never shown.
    QVERIFY(!Env().Boxes().join("").contains("4321"));
    options.Hide();
    pw.Hide();
}

void ShellPagesTest::defaultsDialogOriginalDefaultsSaved() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    VBArray p = VBArray::Variants(1, 26);
    // The starting values are the opposite of the original defaults, so that each change made by
    // the button can be seen: the spreadsheet output goes from off to on, the surge test from on
    // to off, and the two program flags from off to on.
    p.set(kSp_OutputXLSdata, Variant(false));
    p.set(kSP_ShowSurgeTest, Variant(true));
    G().gSysParams = Variant(p);
    G().gHcAfterRtDefault = false;
    G().gAutoSimulateJedecRjc = false;
    frmSystemDefaults& d = frmSystemDefaults::Instance();
    // Original defaults then Cancel: nothing changes.
    WhenShown("frmSystemDefaults", [&d](Form*) {
        Click(d.cmdSetOriginal);
        Click(d.cmdCancel);
    });
    d.Show(vbModal);
    QVERIFY(!G().gHcAfterRtDefault);
    QVERIFY(VB::CBool(G().gSysParams.array().get(kSP_ShowSurgeTest)));
    WhenShown("frmSystemDefaults", [&d](Form*) {
        // Checked before any click of the second showing. The dialog must start again from the
        // program's values; the original defaults chosen in the cancelled round must not be left
        // in the boxes.
        QCOMPARE(d.chkBoxDefault(2)->Value(), int(vbChecked));
        Click(d.cmdSetOriginal);
        Click(d.cmdSave);
    });
    d.Show(vbModal);
    // Two of the settings live in program globals and two in the system parameters. Save has to
    // reach both places, and the ini file as well.
    QVERIFY(G().gHcAfterRtDefault && G().gAutoSimulateJedecRjc);
    QVERIFY(VB::CBool(G().gSysParams.array().get(kSp_OutputXLSdata)));
    QVERIFY(!VB::CBool(G().gSysParams.array().get(kSP_ShowSurgeTest)));
    const QString ini = Env().AppDir() + "Quorvane.ini";
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "ShowSurgeTest"), QStringLiteral("False"));
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "HcAfterRtDefault"), QStringLiteral("True"));
}

// ---------------------------------------------------------------- backup and copy

void ShellPagesTest::backupNumbering() {
    const QString dest = Env().Root() + "/dest";
    QDir().mkpath(dest);
    // An empty destination starts the numbering at 1.
    QCOMPARE(frmSystemBackupDataDirectory::NextBackupFolder(dest), dest + "/Data_Backup_1");
    // Only names with a number behind the last underscore count, so "Data_Backup" and
    // "Data_Backup_old" are passed over. The numbers are compared as numbers: 10 is the highest
    // here, although "2" sorts behind "10" as text. The next is 11; the gap from 3 to 9 is not
    // filled.
    for (const char* d : {"Data_Backup", "Data_Backup_1", "Data_Backup_10", "Data_Backup_2", "Data_Backup_old"})
        QDir().mkpath(dest + "/" + d);
    QCOMPARE(frmSystemBackupDataDirectory::NextBackupFolder(dest), dest + "/Data_Backup_11");
    Env().WriteFile(dest + "/Data_Backup_17.zip", "x");   // a file counts by its leading digits
    // The same folder with a slash at its end gives the same form of path, without a doubled
    // slash. The file "Data_Backup_17.zip" raises the highest number to 17, hence 18.
    QCOMPARE(frmSystemBackupDataDirectory::NextBackupFolder(dest + "/"), dest + "/Data_Backup_18");
}

void ShellPagesTest::backupTwiceThenAbortedBackupSetsNoDate() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    G().gDataDir = Env().Root() + "/data/";
    // One file at the top and one two folders deep, so that the copy has to go down through the
    // folders. Two files are also what the cancelled backup needs: it stops after the first with
    // one still to come.
    Env().WriteFile(G().gDataDir + "Setup1", "setup");
    Env().WriteFile(G().gDataDir + "Resist/Setup1/r1.dat", "resistance");
    const QString dest = Env().Root() + "/dest";
    QDir().mkpath(dest);
    frmSystemBackupDataDirectory& dialog = frmSystemBackupDataDirectory::Instance();
    // Runs one complete backup through the dialog: choose the folder, press OK, wait for the
    // window to close. Each call gets the next free number in the same destination.
    auto backup = [&] {
        WhenShown("frmSystemBackupDataDirectory", [&dialog, dest](Form*) {
            OpenFolder(dialog.dlbCopyDir, dest);
            Click(dialog.SonicClickOKBtn);
        });
        dialog.Show(vbModal);
    };
    // An old date, so that the change to today's after the backup can be seen. It is set back to
    // 40 days before the cancelled run, where it has to stay.
    G().gIniGeneral.BackupDate = DaysAgo(40);
    backup();
    QCOMPARE(Env().ReadFile(dest + "/Data_Backup_1/Resist/Setup1/r1.dat"), QByteArray("resistance"));
    QCOMPARE(Env().ReadFile(dest + "/Data_Backup_1/Setup1"), QByteArray("setup"));
    QCOMPARE(G().gIniGeneral.BackupDate, modWaitUtils::TodayText());
    QCOMPARE(modIniFiles::ReadIniValue(Env().AppDir() + "Quorvane.ini", "General", "BackupDate"), modWaitUtils::TodayText());
    backup();
    QVERIFY(QFileInfo(dest + "/Data_Backup_2/Resist/Setup1/r1.dat").isFile());
    QVERIFY(Env().Boxes().isEmpty());

    // Cancelled after the first file: a failure; no date, no partial folder.
    G().gIniGeneral.BackupDate = DaysAgo(40);
    // The check is given the number of files done and cancels from 1 on. The unfinished folder is
    // removed again, so that it cannot pass for a complete backup or use up a number.
    frmSystemBackupDataDirectory::SetCancelCheck([](int done) { return done >= 1; });
    backup();
    QCOMPARE(Env().Boxes(), QStringList({"Operation Failed|0|"}));
    QCOMPARE(G().gIniGeneral.BackupDate, DaysAgo(40));
    QVERIFY(!QFileInfo::exists(dest + "/Data_Backup_3"));
    // Taken away before the next attempt, so that its failure can come only from the destination
    // and not from the cancelling.
    frmSystemBackupDataDirectory::SetCancelCheck({});

    // A destination inside the data folder would copy itself: refused.
    Env().Boxes().clear();
    WhenShown("frmSystemBackupDataDirectory", [&dialog](Form*) {
        OpenFolder(dialog.dlbCopyDir, G().gDataDir + "Resist");
        Click(dialog.SonicClickOKBtn);
    });
    dialog.Show(vbModal);
    QVERIFY2(Env().Boxes().join("").startsWith(" Error in Data Backup: "), qPrintable(Env().Boxes().join("")));
    QCOMPARE(G().gIniGeneral.BackupDate, DaysAgo(40));
}

void ShellPagesTest::copyToFailingStoreSaysSoAndAsksBeforeReplacingNewer() {
    G().gBaseDir = Env().AppDir();
    const kestrel::test::ServerFolders folders = kestrel::test::ReadServerFolders();
    QVERIFY2(folders.Ok(), qPrintable(folders.Error));
    kestrel::test::UseServerFolders(folders);
    Env().WriteFile(G().gDataDir + "Setup1", "setup");
    Env().WriteFile(G().gDataDir + "Resist/Setup1/r1.dat", "new data");
    Env().WriteFile(G().gDataDir + "Resist/Setup1/r1.xls", "sheet");
    Env().WriteFile(G().gDataDir + "Calib/Setup1_k.cal", "k");
    Env().WriteFile(G().gDataDir + "Calib/Other_k.cal", "other");
    // Store 1 lies below a file: it cannot be made. Store 2 is fine.
    Env().WriteFile(Env().Root() + "/plainfile", "x");
    // The path leads through a plain file. No folder can be made below a file, so this store fails
    // whatever rights the user has.
    const QString bad = Env().Root() + "/plainfile/store";
    const QString good = Env().Root() + "/store2";
    QDir().mkpath(good);
    // The stores have gaps on purpose. GetDataStoreFolders moves the filled ones to the front,
    // puts a slash behind each and leaves the rest empty.
    G().gRemoteStores = {bad, QString(), good, QString()};
    QCOMPARE(frmSystemCopyFilesToLocations::GetDataStoreFolders(),
             (std::array<QString, 4>{bad + "/", good + "/", "", ""}));

    Pages pages;
    // The copy window reports its failures in the first panel of the main page's status bar, so a
    // page with a status bar has to exist before the window runs.
    auto* status = new StatusBar(pages.main, 1);
    frmSystemCopyFilesToLocations& w = frmSystemCopyFilesToLocations::Instance();
    auto run = [&w] {
        WhenShown("frmSystemCopyFilesToLocations", [&w](Form*) {
            QCOMPARE(w.ComboSetupFName(1)->Text(), QStringLiteral("Setup1"));   // the newest setup
            TickTo(w.chkBoxDataStorageOpt(0), true);
            Click(w.SonicClickOKBtn);
        });
        w.Show(vbModal);
    };
    run();
    QCOMPARE(Env().ReadFile(good + "/Setup1/Resist/r1.dat"), QByteArray("new data"));
    QVERIFY(!QFileInfo::exists(good + "/Setup1/Resist/r1.xls"));   // spreadsheets only when asked for
    QCOMPARE(Env().ReadFile(good + "/Setup1/Calib/Setup1_k.cal"), QByteArray("k"));
    QVERIFY(!QFileInfo::exists(good + "/Setup1/Calib/Other_k.cal"));
    QVERIFY(QFileInfo(good + "/Setup1/Surge").isDir());
    // The bad store comes first in the list, and the good one was filled all the same. A failure
    // is noted and the copy goes on with the next store.
    QCOMPARE(w.LastFailures().size(), 1);
    QVERIFY2(status->Panels(1)->Text().startsWith("Copy to " + bad + "/ failed: "), qPrintable(status->Panels(1)->Text()));

    // A newer file at the destination is replaced only on Yes.
    const QString dst = good + "/Setup1/Resist/r1.dat";
    // The content and the time are both changed. The time goes an hour ahead, so the file counts
    // as newer however coarse the time stamps of the file system are. The file has to be open
    // while its time is set.
    Env().WriteFile(dst, "edited at the store");
    QFile f(dst);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime);
    f.close();
    // Only the good store is left, so a failure message in the status bar could no longer come
    // from the other one.
    G().gRemoteStores = {good, QString(), QString(), QString()};
    Env().Answer("The file " + dst, Desktop::vbNo);
    run();
    QCOMPARE(Env().ReadFile(dst), QByteArray("edited at the store"));
    QVERIFY(Env().Boxes().join("").contains("is newer than the file being copied."));
    // Keeping the newer file on No is not a failure: the panel shows its normal text, and the
    // failure of the first run is gone from it.
    QCOMPARE(status->Panels(1)->Text(), QStringLiteral("Status Messages"));
    Env().Answer("The file " + dst, Desktop::vbYes);
    run();
    QCOMPARE(Env().ReadFile(dst), QByteArray("new data"));
}

void ShellPagesTest::dataStoreRowsFillInOrder() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    G().gRemoteStores = {"/srv/one", QString(), "/srv/three", QString()};
    frmDataStorageOptions& d = frmDataStorageOptions::Instance();
    QStringList starts;
    // Stands in for the folder browser: it notes the title and the starting folder it is given and
    // returns a fixed choice.
    modBrowseForFolder::SetHandler([&starts](const QString& title, const QString& start) {
        starts << title + "|" + start;
        return QStringLiteral("/srv/picked");
    });
    WhenShown("frmDataStorageOptions", [&d](Form*) {
        // Two stores set: browse buttons of rows 1 to 3 enabled; row 2 stays greyed.
        const QList<bool> browse = {d.cmdDataDir(0)->isEnabled(), d.cmdDataDir(1)->isEnabled(),
                                    d.cmdDataDir(2)->isEnabled(), d.cmdDataDir(3)->isEnabled()};
        QCOMPARE(browse, QList<bool>({true, true, true, false}));
        QVERIFY(!d.TxtDataDir(1)->isEnabled() && !d.LabelDir(1)->isEnabled());
        // Clearing row 1 keeps the folder of row 3 but greys row 2's browse button.
        Click(d.SonicClickClearBtn(0));
        QVERIFY(!d.cmdDataDir(1)->isEnabled());
        // Clearing empties only its own row. The later folders do not move up, so row 3 keeps its
        // place and its text.
        QCOMPARE(d.TxtDataDir(2)->Text(), QStringLiteral("/srv/three"));
        // Browsing row 4 starts at the folder of row 1 (now empty).
        Click(d.cmdDataDir(2));
        // The indices count from 0, so index 2 is the third row. Its old folder is replaced by the
        // choice of the browser.
        QCOMPARE(d.TxtDataDir(2)->Text(), QStringLiteral("/srv/picked"));
        QVERIFY(d.cmdDataDir(3)->isEnabled());
        Click(d.SonicClickOKBtn);
    });
    d.Show(vbModal);
    // One entry means that the browser was opened once. The part behind the bar is empty because
    // the starting folder is that of row 1, which had just been cleared.
    QCOMPARE(starts, QStringList({"Select Default Data Directory|"}));
    // The places are kept as they stand on the page, with the empty ones in front; only the copy
    // closes the gaps. The ini keys count from 1, so the third place is written as RemoteStore3.
    QCOMPARE(G().gRemoteStores, (std::array<QString, 4>{"", "", "/srv/picked", ""}));
    QCOMPARE(modIniFiles::ReadIniValue(Env().AppDir() + "Quorvane.ini", "General", "RemoteStore3"), QStringLiteral("/srv/picked"));
    // Cancel stores nothing.
    WhenShown("frmDataStorageOptions", [&d](Form*) {
        TypeInto(d.TxtDataDir(2), "/typed/by/hand");
        Click(d.SonicClickCancelSmlBtn);
    });
    d.Show(vbModal);
    QCOMPARE(G().gRemoteStores[2], QStringLiteral("/srv/picked"));
}

// ---------------------------------------------------------------- shares

void ShellPagesTest::sharesRecordedBeforeDeletionAndRestoredAfterACrash() {
    G().gBaseDir = Env().AppDir();
    QDir().mkpath(Env().AppDir());
    mShares->shares = {MakeShare("data", Shares::kDiskShare), MakeShare("PRINTER$", Shares::kDiskShare),
                       MakeShare("laser", Shares::kPrintShare), MakeShare("IPC$", 3)};
    // Both start at -1, a count that cannot occur, so the checks below also show that the call
    // sets them.
    short nPrint = -1, nFile = -1;
    // "PRINTER$" is not counted; the interprocess share counts in the total only.
    QCOMPARE(modNet::CountShares(nPrint, nFile), short(3));
    // The total of 3 is made of data, laser and IPC$. One of them is a printer and one a folder;
    // IPC$ belongs to neither, so the two counts do not add up to the total.
    QCOMPARE(nPrint, short(1));
    QCOMPARE(nFile, short(1));

    // The first argument is for printer shares, the second for folder shares. PRINTER$ goes along
    // with the folder shares although the count leaves it out.
    modNet::DeleteShares(false, true);
    QCOMPARE(mShares->Names(), QStringList({"IPC$", "laser"}));
    const QString record = Env().AppDir() + "DeletedShares.ini";
    QVERIFY(QFileInfo::exists(record));
    // The record lists names and paths of the machine's shares, so nobody but its owner may read
    // or write it.
    QCOMPARE(QFileInfo(record).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                                QFileDevice::WriteOther),
             QFileDevice::Permissions());
    const QByteArray text = Env().ReadFile(record);
    // The record holds just what was deleted. With the printer share in it, a restart would create
    // a share that still exists.
    QVERIFY(text.contains("Name=data\r\n") && text.contains("Name=PRINTER$\r\n") && !text.contains("laser"));

    // The program dies: its table is gone. The next start creates the
    // shares again from the record and removes it.
    modNet::ResetForTests();
    // The table in memory was emptied just before, so the record on disk is the only source left.
    // It is removed afterwards; otherwise each later start would create the same shares again.
    modNet::RestoreRecordedShares();
    QCOMPARE(mShares->Names(), QStringList({"IPC$", "PRINTER$", "data", "laser"}));
    QVERIFY(!QFileInfo::exists(record));
    // Looked up by name because the restored shares may stand in another order. The comparison of
    // the names above has shown that "data" is there, so the result can be used without a check
    // for the end of the list.
    const auto restored = std::find_if(mShares->shares.begin(), mShares->shares.end(),
                                       [](const Shares::Share& s) { return s.Name == "data"; });
    QCOMPARE(restored->Remark, QStringLiteral("remark of data"));
    QCOMPARE(restored->Path, QStringLiteral("/srv/x"));

    // A normal end restores from the table and leaves no record.
    modNet::DeleteShares(true, true);
    QCOMPARE(mShares->Names(), QStringList({"IPC$"}));   // device and interprocess shares stay
    modNet::RestoreShares(true, true);
    QCOMPARE(mShares->Names(), QStringList({"IPC$", "PRINTER$", "data", "laser"}));
    QVERIFY(!QFileInfo::exists(record));

    // Without a share service nothing is counted or touched.
    Shares::SetService(Shares::MakeSambaService(Env().Root() + "/no-such-net"));
    // The counts can be asked for without a service and give 0. The reason is reported by
    // Available().
    QCOMPARE(modNet::CountShares(nPrint, nFile), short(0));
    QString why;
    QVERIFY(!Shares::Current().Available(why));
    QVERIFY(!why.isEmpty());
}

void ShellPagesTest::shareReminderAtStartupDeletesAndExitRestores() {
    Env().InstallSysparam();
    WriteIni();
    // WriteIni turns this reminder off for the other tests, so the line is changed afterwards.
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    Env().ReadFile(Env().AppDir() + "Quorvane.ini").replace("ShareReminder=False", "ShareReminder=True"));
    mShares->shares = {MakeShare("data", Shares::kDiskShare), MakeShare("docs", Shares::kDiskShare),
                       MakeShare("laser", Shares::kPrintShare)};
    WhenShown("frmSystemShareReminder", [](Form* f) {
        auto* r = static_cast<frmSystemShareReminder*>(f);
        // The captions carry the numbers of shares found. The window is handled from inside
        // Start(), because it appears before the main page is there to use.
        QCOMPARE(r->chkBoxShareType(0)->Caption(), QStringLiteral("Print Shares (1)"));
        QCOMPARE(r->chkBoxShareType(1)->Caption(), QStringLiteral("Files Shares (2)"));
        QCOMPARE(r->chkBoxShareType(1)->Value(), int(vbChecked));
        TickTo(r->chkBoxShareType(0), false);   // keep the printer
        TickTo(r->ChkBoxRemindAgain, false);
        Click(r->SonicClickOKBtn);
    });
    Start();
    QCOMPARE(mShares->Names(), QStringList({"laser"}));
    // Unticking the question about reminding again turns the reminder off for later starts, while
    // the choice of what to delete is remembered for each kind of share.
    QVERIFY(!G().gIniGeneral.ShareReminder);
    QVERIFY(G().gIniGeneral.KillFileShares && !G().gIniGeneral.KillPrintShares);
    // Unloading the main page ends the program, and the end of the program creates the deleted
    // shares again and removes the record.
    modPageStack::MainPage()->Unload();
    QVERIFY(modStartup::ProgramEnded());
    QCOMPARE(mShares->Names(), QStringList({"data", "docs", "laser"}));
    QVERIFY(!QFileInfo::exists(Env().AppDir() + "DeletedShares.ini"));
}

// ---------------------------------------------------------------- live update

void ShellPagesTest::versionsCompareNumerically() {
    // The parts are compared as numbers: 10 is greater than 9, although "10" sorts before "9" as
    // text. A part that is not a number makes a version the lower one, and so does a missing part:
    // "2.1" comes before "2.1.0" and is not its equal.
    const QList<std::tuple<QString, QString, int>> cases = {
        {"2.10.0", "2.9.0", 1}, {"2.1.4", "2.1.3", 1}, {"2.1.3", "2.1.3", 0}, {"1.9.9", "2.0.0", -1},
        {"x.1.3", "2.1.3", -1}, {"2.1", "2.1.0", -1}};
    for (const auto& [a, b, r] : cases) QCOMPARE(modLiveUpdate::CompareVersions(a, b), r);
    QCOMPARE(modLiveUpdate::VersionFromPage("Quorvane,ver. 2.1.3\r\n"), QStringLiteral("2.1.3"));
    // The version is found whatever the letter case of "ver." and inside markup; the closing tag
    // is not taken into it. A page without a version gives an empty text.
    QCOMPARE(modLiveUpdate::VersionFromPage("<p>Ver. 2.10.0</p>"), QStringLiteral("2.10.0"));
    QCOMPARE(modLiveUpdate::VersionFromPage("no version"), QString());
    // The dots are left out: 2.1.4 becomes 214, and 7.10.0 becomes the 7100 in the paths of the
    // next test.
    QCOMPARE(modLiveUpdate::PackageName("2.1.4"), QStringLiteral("qvu7-214.zip"));
}

void ShellPagesTest::liveUpdateFindsNewerVersionAndDownloadsPackage() {
    G().gBaseDir = Env().AppDir();
    UpdateServer server;
    Desktop::SetExtraCaCertificates(server.Ca());
    WriteIni(("UpdateServer=" + server.Base() + "\r\n").toLatin1());
    const QByteArray zip = MakeZip(Env().Root() + "/pkg.zip", {{"disk1/Setup.exe", "#!/bin/sh\nexit 0\n"}});
    // The check reads this page and then asks for a package named after the version found on it.
    // The signature is expected under the name of the package with ".sig" added, so all three
    // paths have to fit together.
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Quorvane Ver. 7.10.0\r\n";
    server.pages["/wp-content/downloads/qvu7-7100.zip"] = zip;
    server.pages["/wp-content/downloads/qvu7-7100.zip.sig"] = mKey->Sign(zip);
    frmSystemLiveUpdate& live = frmSystemLiveUpdate::Instance();
    live.Unload();
    WhenShown("frmSystemLiveUpdate", [&live](Form*) {
        QCOMPARE(live.TxtCurrentVersion->Text(), QStringLiteral("7.0.0"));
        QCOMPARE(live.SonicClickCheckForUpdateBtn->Caption(), QStringLiteral("Check for Update!"));
        // One button does three jobs in turn, and its caption tells which is next: check,
        // download, OK. Each click returns when its work is done, so the next line can look at the
        // result without waiting.
        Click(live.SonicClickCheckForUpdateBtn);
        QCOMPARE(live.TxtUpdateVersion->Text(), QStringLiteral("7.10.0"));
        QCOMPARE(live.SonicClickCheckForUpdateBtn->Caption(), QStringLiteral("Download!"));
        QVERIFY(live.Text1->toPlainText().startsWith("There is a newer Quorvane version available."));
        Click(live.SonicClickCheckForUpdateBtn);
        QVERIFY2(live.Text1->toPlainText().startsWith("Update File Download Complete!"), qPrintable(live.Text1->toPlainText()));
        Click(live.SonicClickCheckForUpdateBtn);   // OK
    });
    live.Show(vbModal);
    QCOMPARE(modLiveUpdate::LastAttempt(), modLiveUpdate::UpdateAttempt::Done);
    const QString pkg = Env().AppDir() + "LiveUpdate/qvu7-7100.zip";
    QCOMPARE(Env().ReadFile(pkg), zip);
    // Signing the same bytes again gives the same signature, because Ed25519 uses no random value.
    // That is why a fresh signature can be compared with the stored file.
    QCOMPARE(Env().ReadFile(pkg + ".sig"), mKey->Sign(zip));
    QCOMPARE(modLiveUpdate::PendingPackage(), pkg);
    // The folder is private.
    QCOMPARE(QFileInfo(Env().AppDir() + "LiveUpdate").permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // The running version itself: nothing to download.
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 7.0.0";
    live.Unload();
    WhenShown("frmSystemLiveUpdate", [&live](Form*) {
        Click(live.SonicClickCheckForUpdateBtn);
        // The version page now names the running version, 7.0.0. Equal is not newer, so no
        // download is offered and OK is the only way out.
        QVERIFY(live.Text1->toPlainText().startsWith("You have the most recent version of Quorvane."));
        QCOMPARE(live.SonicClickCheckForUpdateBtn->Caption(), QStringLiteral("OK"));
        QVERIFY(!live.SonicClickCancelBtn->isEnabled());
        Click(live.SonicClickCheckForUpdateBtn);
    });
    live.Show(vbModal);
}

void ShellPagesTest::liveUpdateRefusesDamagedOrEscapingPackages_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("tampered") << "tampered";
    QTest::newRow("dot-dot member") << "dotdot";
    QTest::newRow("absolute member") << "absolute";
    QTest::newRow("not a zip") << "garbage";
}

void ShellPagesTest::liveUpdateRefusesDamagedOrEscapingPackages() {
    QFETCH(QString, kind);
    G().gBaseDir = Env().AppDir();
    UpdateServer server;
    Desktop::SetExtraCaCertificates(server.Ca());
    WriteIni(("UpdateServer=" + server.Base() + "\r\n").toLatin1());
    QByteArray zip;
    if (kind == "tampered") {
        zip = MakeZip(Env().Root() + "/p.zip", {{"Setup.exe", QByteArray(4000, 'A')}, {"readme.txt", "read me"}});
        // A changed byte inside the first member's data: its check fails.
        zip[60] = char(zip[60] ^ 0x55);
    } else if (kind == "dotdot") {
        // The first member is harmless and the second leads two folders up. A single bad name has
        // to condemn the whole archive, not only its own member.
        zip = MakeZip(Env().Root() + "/p.zip", {{"Setup.exe", "x"}, {"../../evil.sh", "rm -rf"}});
    } else if (kind == "absolute") {
        zip = MakeZip(Env().Root() + "/p.zip", {{"/etc/evil.conf", "x"}});
    } else {
        zip = "This is not a zip archive at all.";
    }
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 7.0.1";
    server.pages["/wp-content/downloads/qvu7-701.zip"] = zip;
    // Signed as served: the archive itself is what is wrong.
    server.pages["/wp-content/downloads/qvu7-701.zip.sig"] = mKey->Sign(zip);
    frmSystemLiveUpdate& live = frmSystemLiveUpdate::Instance();
    live.Unload();
    // The texts are only collected inside the callback and compared after the window has closed. A
    // failed comparison inside would leave the callback before the window is unloaded, and the
    // modal Show would not return.
    QString caption, message;
    WhenShown("frmSystemLiveUpdate", [&](Form*) {
        Click(live.SonicClickCheckForUpdateBtn);
        caption = live.SonicClickCheckForUpdateBtn->Caption();
        Click(live.SonicClickCheckForUpdateBtn);
        message = live.Text1->toPlainText();
        live.Unload();
    });
    live.Show(vbModal);
    QCOMPARE(caption, QStringLiteral("Download!"));
    // The signature is right in these rows, so the message has to be the one about the integrity
    // check. The other one, about the signature, would mean that a different check had stopped the
    // package.
    QVERIFY2(message.startsWith("The downloaded update package failed its integrity check"), qPrintable(message));
    // Fetched once: a package that fails its check is not downloaded a second time.
    QCOMPARE(server.requests.count("/wp-content/downloads/qvu7-701.zip"), 1);
    QCOMPARE(modLiveUpdate::PendingPackage(), QString());
    QVERIFY(!QFileInfo::exists(Env().Root() + "/evil.sh"));

    // The same archive placed by other means is refused by the installation.
    if (kind == "garbage") return;
    // The name differs in letter case from the one used by the download. The installation page
    // finds the package all the same and has to make its own check, without relying on the one
    // made at the download.
    Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-701.zip", zip);
    Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-701.zip.sig", mKey->Sign(zip));
    const YesOutcome yes = PressYesToInstall();
    QVERIFY(!yes.updating);
    QVERIFY(yes.launched.isEmpty());
    QVERIFY2(yes.boxes.contains("The update package failed verification and was deleted."), qPrintable(yes.boxes));
    QCOMPARE(modLiveUpdate::PendingPackage(), QString());
    QVERIFY(!QFileInfo::exists(frmSystemSoftwareInstall::ExtractFolder()));
    QVERIFY(!QFileInfo::exists(Env().AppDir() + "evil.sh"));
}

void ShellPagesTest::liveUpdateRefusesUnsignedPackages_data() {
    QTest::addColumn<QString>("kind");
    // A piece of the message that tells the causes apart. Another key and other bytes give the
    // same text, because the check can only find that the signature does not fit the installed
    // key.
    QTest::addColumn<QString>("reason");
    QTest::newRow("no signature") << "unsigned" << "qvu7-701.zip.sig";
    QTest::newRow("signed with another key") << "another key" << "is not signed with the publishing key";
    QTest::newRow("signature of other bytes") << "other bytes" << "is not signed with the publishing key";
    QTest::newRow("signature cut short") << "cut" << "is not an Ed25519 signature";
    QTest::newRow("no publishing key installed") << "no key" << "holds no update key";
}

// A package whose origin is not proven is refused at the download and again
// at the installation, with its reason, before anything of it is unpacked,
// and deleted (here planted under a name in capitals).
void ShellPagesTest::liveUpdateRefusesUnsignedPackages() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    G().gBaseDir = Env().AppDir();
    UpdateServer server;
    Desktop::SetExtraCaCertificates(server.Ca());
    WriteIni(("UpdateServer=" + server.Base() + "\r\n").toLatin1());
    const QByteArray zip = MakeZip(Env().Root() + "/p.zip", {{"Setup.exe", "#!/bin/sh\nexit 0\n"}});
    SigningKey other;
    QByteArray sig;
    // The kind "unsigned" matches no branch and leaves the signature empty, so none is served and
    // the request for it gets a 404. A signature cut to 40 of its 64 bytes is refused for its
    // length, which has a reason of its own.
    if (kind == "another key") sig = other.Sign(zip);
    else if (kind == "other bytes") sig = mKey->Sign(zip + "x");
    else if (kind == "cut") sig = mKey->Sign(zip).left(40);
    else if (kind == "no key") {
        sig = mKey->Sign(zip);
        // The signature itself is right in this row. Without an installed key it cannot be
        // checked, and that must lead to a refusal, not to a pass.
        QVERIFY(QFile::remove(mShare + "/UpdateKey.pem"));
    }
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 7.0.1";
    server.pages["/wp-content/downloads/qvu7-701.zip"] = zip;
    if (!sig.isEmpty()) server.pages["/wp-content/downloads/qvu7-701.zip.sig"] = sig;
    frmSystemLiveUpdate& live = frmSystemLiveUpdate::Instance();
    live.Unload();
    QString message;
    WhenShown("frmSystemLiveUpdate", [&](Form*) {
        Click(live.SonicClickCheckForUpdateBtn);
        Click(live.SonicClickCheckForUpdateBtn);   // Download!
        message = live.Text1->toPlainText();
        live.Unload();
    });
    live.Show(vbModal);
    QVERIFY2(message.startsWith("The downloaded update package failed its signature check and was deleted: "),
             qPrintable(message));
    QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    // Neither the package nor its signature is kept (the version page is).
    QCOMPARE(QDir(Env().AppDir() + "LiveUpdate").entryList(QDir::Files), QStringList({"Quorvane_Version.htm"}));
    // Start-up looks at this outcome when it decides whether the update date moves on, so a
    // refused package must count as a failed attempt.
    QCOMPARE(modLiveUpdate::LastAttempt(), modLiveUpdate::UpdateAttempt::Failed);

    // Planted beside its signature under capitals: refused at Yes and deleted.
    Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-701.ZIP", zip);
    if (!sig.isEmpty()) Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-701.ZIP.sig", sig);
    // A file that belongs to nobody's update. It must survive, which shows that only the files of
    // the update are deleted and not the whole folder.
    Env().WriteFile(Env().AppDir() + "LiveUpdate/notes.txt", "kept");
    QCOMPARE(modLiveUpdate::PendingPackage(), Env().AppDir() + "LiveUpdate/QVU7-701.ZIP");
    const YesOutcome yes = PressYesToInstall();
    QVERIFY(!yes.updating);
    QVERIFY(yes.launched.isEmpty());
    QVERIFY2(yes.boxes.contains("The update package failed verification and was deleted. "), qPrintable(yes.boxes));
    // Compared without regard to letter case because the expected text is written in small
    // letters, while the reason may name the planted file, which is in capitals.
    QVERIFY2(yes.boxes.contains(reason, Qt::CaseInsensitive), qPrintable(yes.boxes));
    // Nothing was unpacked, and what the message says was deleted is gone
    // (with the version page, as Close deletes it).
    QVERIFY(!QFileInfo::exists(frmSystemSoftwareInstall::ExtractFolder()));
    QCOMPARE(QDir(Env().AppDir() + "LiveUpdate").entryList(QDir::Files), QStringList({"notes.txt"}));
}

// A package signed with the publishing key that holds no Setup.exe: the
// operator is told that, not that it failed its check, and nothing of it stays.
void ShellPagesTest::signedPackageWithoutInstallerSaysWhatIsMissing() {
    G().gBaseDir = Env().AppDir();
    const QByteArray zip = MakeZip(Env().Root() + "/p.zip", {{"disk1/readme.txt", "read me"}, {"data.cab", "cab"}});
    Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-701.zip", zip);
    // The signature is good, so the package passes that check and gets as far as the search for
    // the installer.
    Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-701.zip.sig", mKey->Sign(zip));
    QString launched;
    frmSystemSoftwareInstall::SetLauncher([&launched](const QString& p) {
        launched = p;
        return true;
    });
    Env().Boxes().clear();
    frmSystemSoftwareInstall& install = frmSystemSoftwareInstall::Instance();
    install.Unload();
    WhenShown("frmSystemSoftwareInstall", [&install](Form*) { OperatorInput::Click(install.SonicClickYesBtn); });
    install.Show(vbModal);
    // The list is compared as a whole: one box and no other, so the message about a failed
    // verification cannot have appeared beside it.
    QCOMPARE(Env().Boxes(), QStringList{"The update package holds no installer (Setup.exe) and was deleted.|48|Quorvane"});
    QVERIFY(!install.Updating());
    QVERIFY(launched.isEmpty());
    QCOMPARE(modLiveUpdate::PendingPackage(), QString());
    QVERIFY(QDir(Env().AppDir() + "LiveUpdate").entryList(QDir::Files).isEmpty());
    QVERIFY(!QFileInfo::exists(frmSystemSoftwareInstall::ExtractFolder()));
}

// The signing command line of the README makes a signature the program takes.
void ShellPagesTest::packageSignedWithTheDocumentedCommandLineVerifies() {
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("openssl (Debian package openssl, installed by scripts/setup.sh) is missing: the signing command cannot run");
    const QString dir = Env().Root() + "/publisher";
    QDir().mkpath(dir);
    auto run = [&dir](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start("openssl", args);
        // All three conditions count: the program ended within 30 seconds, did not crash and
        // returned 0. If openssl cannot be started, waiting fails and the result is false too. Its
        // error output goes to the log.
        const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok) qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return ok;
    };
    // The key written by init() is taken away first, so the check below can succeed only with the
    // key that the commands make.
    QVERIFY(QFile::remove(mShare + "/UpdateKey.pem"));
    QVERIFY(run({"genpkey", "-algorithm", "ed25519", "-out", "publishing-key.pem"}));
    QVERIFY(run({"pkey", "-in", "publishing-key.pem", "-pubout", "-out", mShare + "/UpdateKey.pem"}));
    const QString pkg = Env().AppDir() + "LiveUpdate/qvu7-701.zip";
    const QByteArray zip = MakeZip(Env().Root() + "/p.zip", {{"Setup.exe", "#!/bin/sh\nexit 0\n"}});
    Env().WriteFile(pkg, zip);
    // -rawin makes openssl sign the content of the file itself and not take the input for a
    // finished digest. The program checks the same bytes, with the signature beside the package
    // under the added ".sig".
    QVERIFY(run({"pkeyutl", "-sign", "-inkey", "publishing-key.pem", "-rawin", "-in", pkg, "-out", pkg + ".sig"}));
    QString reason;
    QVERIFY2(modUpdateSignature::Verify(pkg, reason), qPrintable(reason));
    QVERIFY(reason.isEmpty());
    // One byte changed after signing.
    QByteArray changed = zip;
    // One bit in the middle is turned over. The length of the package and the signature file stay
    // as they were, so the refusal can come only from the content.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
    Env().WriteFile(pkg, changed);
    QVERIFY(!modUpdateSignature::Verify(pkg, reason));
    QVERIFY2(reason.contains("is not signed with the publishing key"), qPrintable(reason));
}

// Close deletes the package the start-up offered, its signature and the
// version page whatever the case of their names; the start-up's own clean-up
// deletes a package left in capitals, so it is not offered again.
void ShellPagesTest::declinedPackageIsDeletedWhateverTheCaseOfItsName() {
    G().gBaseDir = Env().AppDir();
    const QString folder = Env().AppDir() + "LiveUpdate/";
    Env().WriteFile(folder + "QVU7-702.ZIP", "package");
    // Here even the ending of the signature is in capitals. On a file system that tells letter
    // case apart, a search for the usual names would leave these files behind.
    Env().WriteFile(folder + "QVU7-702.ZIP.SIG", "signature");
    Env().WriteFile(folder + "Quorvane_Version.HTM", "Ver. 7.0.2");
    Env().WriteFile(folder + "notes.txt", "kept");
    QCOMPARE(modLiveUpdate::PendingPackage(), folder + "QVU7-702.ZIP");
    frmSystemSoftwareInstall& install = frmSystemSoftwareInstall::Instance();
    install.Unload();
    WhenShown("frmSystemSoftwareInstall", [&install](Form*) { Click(install.SonicClickCloseBtn); });
    install.Show(vbModal);
    QVERIFY(!install.Updating());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"notes.txt"}));
    // Declining is an ordinary choice and gives no message, although the signature in this case is
    // no real one: the package is not checked when Close is pressed.
    QVERIFY(Env().Boxes().isEmpty());

    // Left from an earlier run: gone at the start, nothing offered.
    Env().InstallSysparam();
    WriteIni();
    Env().WriteFile(folder + "QVU7-703.Zip", "package");
    Env().WriteFile(folder + "Setup.EXE", "installer");
    Env().WriteFile(folder + "setup.INF", "installer");
    bool offered = false;
    // The callback is expected not to run. It presses Close all the same, so that an unwanted
    // offer shows as a failed check and not as a window that waits for ever.
    WhenShown("frmSystemSoftwareInstall", [&offered](Form* f) {
        offered = true;
        Click(f->findChild<SonicClickButton*>("SonicClickCloseBtn"));
    });
    Start();
    QVERIFY(!offered);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"notes.txt"}));
    modPageStack::MainPage()->Unload();
    QVERIFY(NoServerLeft());
}

void ShellPagesTest::liveUpdateNeedsHttpsAndTheCertificate() {
    G().gBaseDir = Env().AppDir();
    UpdateServer server;
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 9.0.0";
    const QString target = Env().Root() + "/page.htm";
    QString error;
    // Without the test authority the server's certificate is not trusted.
    QVERIFY(!Desktop::DownloadToFile(QUrl(server.Base() + "/wp-content/versions/Quorvane_Version.htm"), target, error, 20000));
    // A refused connection must not leave an empty or partial file that a later step could take
    // for a download.
    QVERIFY(!QFileInfo::exists(target));
    // From here on only the trusted authorities have changed; the server is the same. The success
    // below therefore shows that the first refusal was about trust in the certificate.
    Desktop::SetExtraCaCertificates(server.Ca());
    QVERIFY2(Desktop::DownloadToFile(QUrl(server.BaseName() + "/wp-content/versions/Quorvane_Version.htm"), target, error, 20000),
             qPrintable(error));
    QCOMPARE(Env().ReadFile(target), QByteArray("Ver. 9.0.0"));
    // Removed so that the later checks for a missing file are not met by this one.
    QFile::remove(target);
    // Plain http is never used.
    QString http = server.Base();
    // The same host and port with the other scheme. The text of the error shows that the address
    // was refused for its scheme, not that a connection was tried and failed.
    http.replace("https://", "http://");
    QVERIFY(!Desktop::DownloadToFile(QUrl(http + "/wp-content/versions/Quorvane_Version.htm"), target, error, 20000));
    QVERIFY(error.startsWith("Only https addresses are downloaded"));
    // A missing page is a failure and leaves no file.
    QVERIFY(!Desktop::DownloadToFile(QUrl(server.Base() + "/missing.htm"), target, error, 20000));
    QVERIFY(!QFileInfo::exists(target));
    // An update server set to plain http: the check stays without a version.
    WriteIni(("UpdateServer=" + http + "\r\n").toLatin1());
    frmSystemLiveUpdate& live = frmSystemLiveUpdate::Instance();
    live.Unload();
    WhenShown("frmSystemLiveUpdate", [&live](Form*) {
        Click(live.SonicClickCheckForUpdateBtn);
        // The two dashes stand for an unknown version. With the action button disabled, Cancel is
        // the way to leave the window.
        QCOMPARE(live.TxtUpdateVersion->Text(), QStringLiteral("--"));
        QVERIFY(!live.SonicClickCheckForUpdateBtn->isEnabled());
        Click(live.SonicClickCancelBtn);
    });
    live.Show(vbModal);
    QCOMPARE(modLiveUpdate::LastAttempt(), modLiveUpdate::UpdateAttempt::Failed);
    // Of all the attempts at the version page only the one with the trusted authority reached the
    // server as a request. The refused certificate and the plain http addresses left no trace in
    // the list.
    QVERIFY(server.requests.filter("Quorvane_Version").size() == 1);
}

// An address on the loopback where nothing listens.
static QString ClosedServer() {
    // The system gives out a free port, which is noted and closed again. With nothing listening
    // there a connection is refused at once, so the test need not wait for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

// A check or a download that fails says why in the window's message, in
// place of its first instruction.
void ShellPagesTest::liveUpdateSaysWhyTheCheckFailed() {
    G().gBaseDir = Env().AppDir();
    WriteIni(("UpdateServer=" + ClosedServer() + "\r\n").toLatin1());
    frmSystemLiveUpdate& live = frmSystemLiveUpdate::Instance();
    live.Unload();
    QString message, status;
    // Starts as true, so the later false must have come from the button. The second half of the
    // test is the other way round: it starts with that false and expects true.
    bool actionEnabled = true;
    WhenShown("frmSystemLiveUpdate", [&](Form*) {
        Click(live.SonicClickCheckForUpdateBtn);
        message = live.Text1->toPlainText();
        actionEnabled = live.SonicClickCheckForUpdateBtn->isEnabled();
        QTest::qWait(200);   // the status panel follows the state every 50 ms
        status = live.Status->Panels(1)->Text();
        Click(live.SonicClickCancelBtn);
    });
    live.Show(vbModal);
    QVERIFY2(message.startsWith("Unable to connect to the Brannock Labs update server! "), qPrintable(message));
    QVERIFY2(message.endsWith(" Press 'Cancel' to continue running the current version."), qPrintable(message));
    // The reason stands between the two: not empty, not the first text, and
    // a sentence of its own.
    QVERIFY2(message.size() > 120, qPrintable(message));
    // Cuts out what stands between the two fixed sentences. Those have 110 characters together, so
    // the length of more than 120 asked for above leaves a reason of at least eleven characters.
    const QString reason = message.section(QStringLiteral("server! "), 1).section(QStringLiteral(" Press 'Cancel'"), 0, 0);
    QVERIFY2(reason.size() > 3 && reason.endsWith(QLatin1Char('.')), qPrintable(message));
    QVERIFY(!message.contains("Press the 'Check for Update!' button"));
    QVERIFY(!actionEnabled);
    QCOMPARE(status, QStringLiteral("Status: Check failed"));
    QCOMPARE(modLiveUpdate::LastAttempt(), modLiveUpdate::UpdateAttempt::Failed);

    // A newer version whose package is not on the server.
    UpdateServer server;
    Desktop::SetExtraCaCertificates(server.Ca());
    // The version page is there but the package is not, so the check succeeds and the download
    // gets a 404. After a failed check the action button is disabled; after a failed download it
    // stays usable as OK.
    WriteIni(("UpdateServer=" + server.Base() + "\r\n").toLatin1());
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 7.0.1";
    live.Unload();
    WhenShown("frmSystemLiveUpdate", [&](Form*) {
        Click(live.SonicClickCheckForUpdateBtn);
        Click(live.SonicClickCheckForUpdateBtn);   // Download!
        message = live.Text1->toPlainText();
        actionEnabled = live.SonicClickCheckForUpdateBtn->isEnabled();
        Click(live.SonicClickCheckForUpdateBtn);   // OK
    });
    live.Show(vbModal);
    QVERIFY2(message.startsWith("The update package could not be downloaded: "), qPrintable(message));
    QVERIFY2(message.contains("qvu7-701.zip"), qPrintable(message));
    QVERIFY(actionEnabled);
    QCOMPARE(modLiveUpdate::LastAttempt(), modLiveUpdate::UpdateAttempt::Failed);
    // Neither a complete nor a partial package may be left, as the next start would offer it for
    // installation.
    QCOMPARE(QDir(Env().AppDir() + "LiveUpdate").entryList({"*.zip"}, QDir::Files), QStringList());
}

void ShellPagesTest::startupOffersDownloadedPackageAndStartsCheckedInstaller() {
    UpdateServer server;
    Desktop::SetExtraCaCertificates(server.Ca());
    WriteIni(("UpdateServer=" + server.Base() + "\r\n").toLatin1());
    // 90 days since the last check; a package left from before is deleted by the start.
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    Env().ReadFile(Env().AppDir() + "Quorvane.ini")
                        .replace(("Update Date=" + modWaitUtils::TodayText()).toLatin1(), ("Update Date=" + DaysAgo(90)).toLatin1()));
    // Left over under the number of the running version. The start has to delete it before the new
    // download; otherwise the installation page could find the old package.
    Env().WriteFile(Env().AppDir() + "LiveUpdate/QVU7-700.zip", "old");
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 7.0.1";
    server.pages["/wp-content/downloads/qvu7-701.zip"] =
        MakeZip(Env().Root() + "/pkg.zip", {{"disk1/Setup.exe", "#!/bin/sh\nexit 0\n"}, {"disk1/data.cab", "cab"}});
    server.pages["/wp-content/downloads/qvu7-701.zip.sig"] = mKey->Sign(server.pages["/wp-content/downloads/qvu7-701.zip"]);
    // The three windows follow from each other: Yes to the reminder opens the live update, and a
    // completed download leads to the offer to install. Their handlers are all set before the
    // start because the whole chain runs inside Main().
    WhenShown("frmSystemSoftwareUpdate", [](Form* f) {
        Click(f->findChild<SonicClickButton*>("SonicClickYesBtn"));
    });
    WhenShown("frmSystemLiveUpdate", [](Form* f) {
        auto* live = static_cast<frmSystemLiveUpdate*>(f);
        Click(live->SonicClickCheckForUpdateBtn);
        Click(live->SonicClickCheckForUpdateBtn);
        QVERIFY(live->Text1->toPlainText().startsWith("Update File Download Complete!"));
        Click(live->SonicClickCheckForUpdateBtn);
    });
    WhenShown("frmSystemSoftwareInstall", [](Form* f) {
        Click(f->findChild<SonicClickButton*>("SonicClickYesBtn"));
    });
    QString launched;
    frmSystemSoftwareInstall::SetLauncher([&launched](const QString& p) {
        launched = p;
        return true;
    });
    // Main() returns false because the program gives way to the installer. Start() cannot be used
    // here, since it expects true.
    QVERIFY(!modStartup::Main({}));
    QVERIFY(modStartup::ProgramEnded());
    QVERIFY(!G().gTestMgr);   // ended before the server was created
    // The installer of the checked, flat extraction was started.
    QCOMPARE(launched, frmSystemSoftwareInstall::ExtractFolder() + "/Setup.exe");
    // In the archive both files lie under disk1/. The extraction leaves out that folder, so the
    // installer finds its data file beside itself.
    QVERIFY(QFileInfo(frmSystemSoftwareInstall::ExtractFolder() + "/data.cab").isFile());
    QVERIFY(!QFileInfo::exists(Env().AppDir() + "LiveUpdate/QVU7-700.zip"));
    // The update went as it should: the date moved on and was written.
    QCOMPARE(modIniFiles::ReadIniValue(Env().AppDir() + "Quorvane.ini", "General", "Update Date"), modWaitUtils::TodayText());
}

void ShellPagesTest::updateDateAfterTheReminder_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("moves");
    // The line is drawn by whether a check was tried and failed. Closing, cancelling before a
    // check and finding nothing newer all count as settled and start a new period; only the server
    // that cannot be reached leaves the date as it was.
    QTest::newRow("Close") << "close" << true;
    QTest::newRow("Yes, then Cancel before any check") << "cancel" << true;
    QTest::newRow("check finds the running version") << "current" << true;
    QTest::newRow("check cannot reach the server") << "unreachable" << false;
}

// The 90-day reminder: its Close, or a live update that ended as it should,
// moves the date on; a check that was tried and failed leaves it, so the
// reminder comes again at the next start.
void ShellPagesTest::updateDateAfterTheReminder() {
    QFETCH(QString, action);
    QFETCH(bool, moves);
    Env().InstallSysparam();
    UpdateServer server;
    Desktop::SetExtraCaCertificates(server.Ca());
    server.pages["/wp-content/versions/Quorvane_Version.htm"] = "Ver. 7.0.0";
    // A port where nothing listens gives the failing check. In the other rows the server answers
    // with 7.0.0, the running version.
    const QString address = action == "unreachable" ? ClosedServer() : server.Base();
    WriteIni(("UpdateServer=" + address + "\r\n").toLatin1());
    const QString ini = Env().AppDir() + "Quorvane.ini";
    // 120 days is well beyond the limit of 90, and differs from today's date, so it can be seen
    // whether the date was moved.
    Env().WriteFile(ini, Env().ReadFile(ini).replace(("Update Date=" + modWaitUtils::TodayText()).toLatin1(),
                                                     ("Update Date=" + DaysAgo(120)).toLatin1()));
    bool reminded = false;
    WhenShown("frmSystemSoftwareUpdate", [&](Form* f) {
        reminded = true;
        // Close ends the matter at the reminder. With Yes the live update window follows, which is
        // why its handler is set only for the other rows.
        Click(f->findChild<SonicClickButton*>(action == "close" ? "SonicClickCloseBtn" : "SonicClickYesBtn"));
    });
    if (action != "close")
        WhenShown("frmSystemLiveUpdate", [action](Form* f) {
            auto* live = static_cast<frmSystemLiveUpdate*>(f);
            if (action != "cancel") Click(live->SonicClickCheckForUpdateBtn);
            // Cancel where it is offered; after a check that found the
            // running version only OK is.
            if (live->SonicClickCancelBtn->isEnabled()) Click(live->SonicClickCancelBtn);
            // After a check that found the running version Cancel is disabled and the window is
            // still open, so this click on OK closes it. In the other rows Cancel has already
            // closed it.
            if (live->isVisible()) Click(live->SonicClickCheckForUpdateBtn);   // OK
        });
    Start();
    QVERIFY(reminded);
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "Update Date"),
             moves ? modWaitUtils::TodayText() : DaysAgo(120));
    // Whatever became of the date, the reminder itself stays switched on.
    QVERIFY(G().gIniGeneral.UpdateStatus);
    modPageStack::MainPage()->Unload();
    QVERIFY(NoServerLeft());
}

// ---------------------------------------------------------------- start-up reminders

void ShellPagesTest::startupRemindersAtTheirDayCounts() {
    Env().InstallSysparam();
    // 30 days since the backup and 89 since the update check: no reminder.
    WriteIni();
    const QString ini = Env().AppDir() + "Quorvane.ini";
    // Rewrites the two dates in the ini file and leaves the other lines alone. Splitting at the
    // line feed leaves the carriage return on each line, so the kept lines get only "\n" back
    // while the two new ones need the full "\r\n". Blank lines are dropped.
    auto dates = [&](int backup, int update) {
        QByteArray t = Env().ReadFile(ini);
        QByteArray out;
        for (const QByteArray& line : t.split('\n')) {
            if (line.startsWith("BackupDate=")) out += "BackupDate=" + DaysAgo(backup).toLatin1() + "\r\n";
            else if (line.startsWith("Update Date=")) out += "Update Date=" + DaysAgo(update).toLatin1() + "\r\n";
            else if (!line.trimmed().isEmpty()) out += line + "\n";
        }
        Env().WriteFile(ini, out);
    };
    // The last days on which nothing is shown. The second half takes one day more for each, 31 and
    // 90, and both reminders come, so the limits are fixed from both sides.
    dates(30, 89);
    Start();
    QVERIFY(Env().Boxes().isEmpty());
    QVERIFY(!frmSystemBackupReminder::Instance().isVisible());
    modPageStack::MainPage()->Unload();
    QVERIFY(NoServerLeft());

    // 31 and 90 days, and the tip of the day: each shown once.
    modStartup::ResetForTests();
    // The second start runs in the same process. Without the two resets it would meet the globals
    // and the start-up state left by the first.
    modGlobals::ResetProgramState();
    WriteIni();
    dates(31, 90);
    // The tips are switched on as well, with 2 as the last number. The start moves it on by one,
    // to 3.
    Env().WriteFile(ini, Env().ReadFile(ini).replace("TipsStatus=False", "TipsStatus=True") + "LastTip=2\r\n");
    QStringList shown;
    WhenShown("frmSystemSoftwareUpdate", [&shown](Form* f) {
        shown << f->objectName();
        Click(f->findChild<SonicClickButton*>("SonicClickCloseBtn"));
    });
    WhenShown("frmSystemTips", [&shown](Form* f) {
        shown << f->objectName();
        auto* t = static_cast<frmSystemTips*>(f);
        QVERIFY(!t->CurrentTip().isEmpty());
        TickTo(t->ChkBoxShowTips, false);
        Click(t->cmdClose);
    });
    WhenShown("frmSystemBackupReminder", [&shown](Form* f) {
        shown << f->objectName();
        auto* r = static_cast<frmSystemBackupReminder*>(f);
        QCOMPARE(r->ChkBoxRemindAgain->Value(), int(vbChecked));
        TickTo(r->ChkBoxRemindAgain, false);
        Click(r->SonicClickCloseBtn);
    });
    Start();
    // The order counts as much as the number: the list also shows that no window came twice.
    QCOMPARE(shown, QStringList({"frmSystemSoftwareUpdate", "frmSystemTips", "frmSystemBackupReminder"}));
    QVERIFY(!G().gIniGeneral.BackupStatus);
    // Unticking the box in each window switches that reminder off for later starts.
    QVERIFY(!G().gIniGeneral.TipsStatus);
    QCOMPARE(G().gIniGeneral.LastTip, short(3));
    // Closed: the update date moves on, so the reminder waits another 90 days.
    QCOMPARE(modIniFiles::ReadIniValue(ini, "General", "Update Date"), modWaitUtils::TodayText());
    modPageStack::MainPage()->Unload();
    QVERIFY(NoServerLeft());
}

// ---------------------------------------------------------------- small windows

void ShellPagesTest::debugWindowSplitsPathsAndSaves() {
    frmSystemDebug& d = frmSystemDebug::Instance();
    QString folder, file, base, ext;
    // All parts come back in small letters and the folder has no separator at its end. The
    // extension is what follows the last dot, so "Run.1.TXT" gives the base "run.1" and the
    // extension "txt". A name without folder and dot leaves both of those parts empty.
    d.GetPathAndFilename("C:\\Data\\Run.1.TXT", folder, file, base, ext);
    QCOMPARE(QStringList({folder, file, base, ext}), QStringList({"c:\\data", "run.1.txt", "run.1", "txt"}));
    d.GetPathAndFilename("Name", folder, file, base, ext);
    QCOMPARE(QStringList({folder, file, base, ext}), QStringList({"", "name", "name", ""}));

    d.UpdateText("first line");
    d.UpdateText("second line");
    QVERIFY(d.isVisible());
    // Each text is added with a line break in front of it, which is why the content starts with an
    // empty line. The first call also opens the window.
    QCOMPARE(d.TextBox1->toPlainText(), QStringLiteral("\nfirst line\nsecond line"));
    const QString out = Env().Root() + "/debug.txt";
    // Stands in for the file dialog and returns a name only when asked for one to save to. An
    // empty name means that the operator cancelled.
    CommonDialog::SetHandler([out](const CommonDialog&, bool save) { return save ? out : QString(); });
    Click(d.SonicClickSaveBtn);
    // The file gets Windows line ends in place of the single line feeds of the text box, and a
    // line end behind the last line.
    QCOMPARE(Env().ReadFile(out), QByteArray("\r\nfirst line\r\nsecond line\r\n"));
    // A selection answered No writes nothing.
    QFile::remove(out);
    // "first" selected with the keys: to the start, past the empty first
    // line, then five characters with Shift held.
    PressKeyIn(d.TextBox1, Qt::Key_Home, Qt::ControlModifier);
    PressKeyIn(d.TextBox1, Qt::Key_Right);
    for (int i = 0; i < 5; ++i) PressKeyIn(d.TextBox1, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(d.TextBox1->textCursor().selectedText(), QStringLiteral("first"));
    Env().Answer("Save selected text only?", Desktop::vbNo);
    Click(d.SonicClickSaveBtn);
    QVERIFY(!QFileInfo::exists(out));
    Env().Answer("Save selected text only?", Desktop::vbYes);
    Click(d.SonicClickSaveBtn);
    QCOMPARE(Env().ReadFile(out), QByteArray("first\r\n"));
    // Cancelled file dialog: nothing written, no message.
    QFile::remove(out);
    Env().Boxes().clear();
    // Moving the cursor takes away the selection, so the question about saving only the selected
    // text does not come up and the cancelled file dialog is tested alone.
    d.TextBox1->moveCursor(QTextCursor::End);
    CommonDialog::SetHandler([](const CommonDialog&, bool) { return QString(); });
    Click(d.SonicClickSaveBtn);
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(Env().Boxes().isEmpty());
    // A window of 900 twips hides the text box.
    Twips::Move(&d, 0, 0, 6000, 900);
    d.LayoutControls();
    QVERIFY(!d.TextBox1->isVisible());
    // One pixel is 15 twips at 96 pixels to the inch, as an inch has 1440. Positions are kept in
    // whole pixels, so the place may be off by that much.
    QVERIFY(std::abs(Twips::Top(d.SonicClickCloseBtn) - 100) <= 15);   // one pixel
    d.Unload();
}

void ShellPagesTest::tipsFallBackToTheFirstOnAShortLine() {
    G().gProgramDir = Env().Root() + "/prog/";
    // Three lines, the last of them only three characters long. LastTip points to that one, and
    // the window falls back to the first tip and sets LastTip to 1.
    Env().WriteFile(G().gProgramDir + "tips.txt", "The first tip of all.\r\nThe second tip.\r\nabc\r\n");
    G().gIniGeneral.LastTip = 3;
    G().gIniGeneral.TipsStatus = true;
    frmSystemTips& t = frmSystemTips::Instance();
    WhenShown("frmSystemTips", [&t](Form*) {
        QCOMPARE(t.CurrentTip(), QStringLiteral("The first tip of all."));   // "abc" is too short
        QCOMPARE(G().gIniGeneral.LastTip, short(1));
        PressChar(&t, 'N');
        QCOMPARE(t.CurrentTip(), QStringLiteral("The second tip."));
        PressChar(&t, 'c');   // closes, the next start shows the next tip
    });
    t.Show(vbModal);
    // From 1 the key N goes on to the second tip, and closing moves the number on once more to 3.
    // The capital N and the small c show that the keys work in either letter case.
    QCOMPARE(G().gIniGeneral.LastTip, short(3));
    QVERIFY(G().gIniGeneral.TipsStatus);
}

void ShellPagesTest::spectroradiometerWindowKeepsButtonsByOpenState() {
    Env().InstallSysparam();
    WriteIni();
    Start();
    frmSpectrILightILT950& w = frmSpectrILightILT950::Instance();
    WhenShown("frmSpectrILightILT950", [&w](Form*) {
        QVERIFY(w.SonicClickOpenAPIBtn->isEnabled());
        QVERIFY(!w.SonicClickCloseAPIBtn->isEnabled());
        Click(w.SonicClickOpenAPIBtn);
        // Opening the instrument may succeed or fail, depending on what the machine offers. Either
        // way a box appears, and its text decides which set of button states must hold; the test
        // accepts both.
        const QString answer = Env().Boxes().isEmpty() ? QString() : Env().Boxes().last();
        if (answer.startsWith("ILT950 Serial No.: ")) {
            QVERIFY(w.IsOpen());
            QVERIFY(!w.SonicClickOpenAPIBtn->isEnabled());
            QVERIFY(w.SonicClickGetDarkDataBtn->isEnabled());
        } else {
            QVERIFY2(answer.startsWith("Error in OpenAPI: "), qPrintable(answer));
            QVERIFY(!w.IsOpen());
            QVERIFY(w.SonicClickOpenAPIBtn->isEnabled());
            QVERIFY(!w.SonicClickGetDarkDataBtn->isEnabled());
        }
        CloseBox(&w);   // it sends the close command
    });
    auto* main = static_cast<frmSystemMainPage*>(modPageStack::MainPage());
    // Checked before the menu is used, so that a missing entry is reported here. The window is
    // opened from the menu as an operator would, and its handler above has to be in place by then.
    QVERIFY(main->findChild<QAction*>("mnuUtilsILT950Test"));
    ChooseFromMenu(main->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"), "mnuUtilsILT950Test");
    // Closing the window by its close box must also close the instrument; otherwise it would stay
    // open with no window left to close it.
    QVERIFY(!w.IsOpen());
    QVERIFY(!w.IsLoaded());
}

void ShellPagesTest::spectroradiometerReadingsKeepTheirLeadingZero_data() {
    QTest::addColumn<QByteArray>("power");
    QTest::addColumn<QByteArray>("illumination");
    QTest::addColumn<QString>("powerText");
    QTest::addColumn<QString>("illuminationText");
    // Whole numbers get one decimal: 25 is shown as 25.0 and 0 as 0.0. The rows below cover values
    // between -1 and 1, where a format without a leading zero would give ".4" or "-.5".
    QTest::newRow("nothing lit") << QByteArray("25") << QByteArray("0") << "Radiant Power is: 25.0 mW"
                                 << "Color Illumination is: 0.0 mW";
    QTest::newRow("under one") << QByteArray("0.5") << QByteArray("0.4") << "Radiant Power is: 0.5 mW"
                               << "Color Illumination is: 0.4 mW";
    QTest::newRow("under one, negative") << QByteArray("12.3") << QByteArray("-0.5")
                                         << "Radiant Power is: 12.3 mW" << "Color Illumination is: -0.5 mW";
}

// Readings under one are shown with the zero before the point.
void ShellPagesTest::spectroradiometerReadingsKeepTheirLeadingZero() {
    QFETCH(QByteArray, power);
    QFETCH(QByteArray, illumination);
    QFETCH(QString, powerText);
    QFETCH(QString, illuminationText);
    Env().InstallSysparam();
    // The simulator takes its readings from here, so the file has to be written before Start().
    Env().WriteFile(Env().AppDir() + "Simulator.ini",
                    "[Radiometer]\r\nRadiantPower=" + power + "\r\nIllumination=" + illumination + "\r\n");
    WriteIni();
    Start();
    frmSpectrILightILT950& w = frmSpectrILightILT950::Instance();
    QStringList shown;
    WhenShown("frmSpectrILightILT950", [&w, &shown](Form*) {
        // The order is part of the test: the instrument has to be opened before it can measure,
        // and the dark reading comes before the absolute one. The answers are collected in the
        // same order, so index 2 is the power and index 3 the illumination.
        for (SonicClickButton* b : {w.SonicClickOpenAPIBtn, w.SonicClickGetDarkDataBtn, w.SonicClickGetAbsoluteDataBtn,
                                    w.SonicClickGetIlluminationBtn}) {
            Click(b);
            // A recorded box has the form text|buttons|title; only the text in front of the first
            // bar is kept. A click without a box adds an empty entry, so the indices still fit the
            // buttons.
            shown << (Env().Boxes().isEmpty() ? QString() : Env().Boxes().last().section('|', 0, 0));
        }
        CloseBox(&w);
    });
    auto* main = static_cast<frmSystemMainPage*>(modPageStack::MainPage());
    QVERIFY(main->findChild<QAction*>("mnuUtilsILT950Test"));
    ChooseFromMenu(main->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"), "mnuUtilsILT950Test");
    // Checked before the entries are used by index. If the window had not opened, the list would
    // be empty and the accesses below would go past its end.
    QCOMPARE(shown.size(), 4);
    QVERIFY2(shown[0].startsWith("ILT950 Serial No.: "), qPrintable(shown.join(" // ")));
    QCOMPARE(shown[2], powerText);
    QCOMPARE(shown[3], illuminationText);
}

KESTREL_QTEST_MAIN(ShellPagesTest)
#include "test_ShellPages.moc"
