/*
 * Builds the main menu form and turns its buttons, menus and function keys into other pages,
 * dialogs or outside programs. Pages are reached through a table of factories keyed by page name;
 * RunCommand looks a name up there, and RefreshCommandStates disables commands whose page has no
 * factory. BuildControls creates the widgets once, Form_Load places them, and each Form_Activate
 * reads the system parameters again and redraws pictures, button layout and status panels from
 * them. Globals reached through G() carry settings, flags and calibration dates between this form
 * and the rest of the program. Unloading the form ends the program.
 */
#include "ui/shell/frmSystemMainPage.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestSenseCh.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/shell/frmSystemBoosterSerialNum.h"
#include "ui/shell/frmSystemShareReminder.h"
#include "ui/shell/modNet.h"
#include "ui/shell/modWaitUtils.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modStartup.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace {

using modGlobals::G;

constexpr int kHelpTopic = 10;
// The measures from here down are in twips and go to Twips::Move and its relatives, not to Qt's
// pixel calls.
constexpr int kBannerHeight = 615;
constexpr int kBannerButtonHeight = 495;
constexpr int kStatusBarHeight = 375;
constexpr int kFrameWidth = 3075;
constexpr int kButtonLeft = 120;
constexpr int kButtonWidth = 2805;
constexpr int kButtonHeight = 1200;
// Button tops inside a frame, indexed by slot. Each step is 1260: a button of 1200 and a gap of
// 60, so slot 1 is 300 + 1260 = 1560. RefreshMainStatus repeats 5340 and 6600 as literals, so a
// change here has to be made there too.
constexpr int kButtonTops[] = {300, 1560, 2820, 4080, 5340, 6600};

// Pages the commands lead to, by page name.
QHash<QString, frmSystemMainPage::PageFactory>& Factories() {
    // A function-local static is built on the first call, so a page can register its factory
    // before this form exists and during static initialisation of another unit.
    static QHash<QString, frmSystemMainPage::PageFactory> factories;
    return factories;
}

// Set by Instance() and cleared by the destructor. A form constructed directly is not recorded
// here, so Exists() does not see it.
frmSystemMainPage* gInstance = nullptr;

// Reads one entry of the system parameters last fetched into gSysParams. A value that is not an
// array yet, or an index outside its bounds, gives a default Variant instead of an error, so
// callers have to cope with an empty result.
Variant SysParam(int index) {
    const Variant& p = G().gSysParams;
    if (!p.isArray()) return Variant();
    const VBArray& a = p.array();
    if (index < a.LBound() || index > a.UBound()) return Variant();
    return a.get(index);
}

// Whole days from the date to today; negative for a date in the future.
int DaysSince(const Variant& date) {
    // The floor drops the time of day: a date number of 45000.75 counts as 45000, so with today at
    // 45010 the result is 10 whatever the hour.
    const double then = std::floor(VB::CDateNumber(date));
    const QDate now = Clock::Date();
    const double today = VB::DateSerial(now.year(), now.month(), now.day());
    return int(today - then);
}

// The directory is joined without a separator, so gProgramDir has to end with a slash.
QString ArtPath(const QString& file) {
    return Folders::Resolve(G().gProgramDir + QStringLiteral("Run-time Art/") + file);
}

// Loads a picture of the page's artwork; a missing file raises.
void LoadPicture(QLabel* image, const QString& file) {
    const QPixmap pixmap(ArtPath(file));
    // The check comes before the label is touched, so a failed load leaves the old picture in
    // place. QPixmap is also null for a file it cannot decode, which raises the same error.
    if (pixmap.isNull()) throw VBError(53, QStringLiteral("LoadPicture"), QStringLiteral("File not found"));
    image->setPixmap(pixmap);
    // Callers position the label from its own width and height, so it must take the picture's size
    // here, before they measure it.
    image->resize(pixmap.size());
    // A QPixmap does not remember its file, so the name is kept on the label as a property.
    image->setProperty("PictureFile", file);
}

// Picks the lamp colour from the age of a calibration: 0 to 149 days is green, 150 to 179 yellow,
// 180 or more red, and a date in the future is red too. With 160 days and the prefix "Traffic" the
// result is "TrafficYellow.gif".
QString TrafficFile(int days, const QString& prefix) {
    if (days < 0) return prefix + QStringLiteral("Red.gif");
    if (days < 150) return prefix + QStringLiteral("Green.gif");
    if (days < 180) return prefix + QStringLiteral("Yellow.gif");
    return prefix + QStringLiteral("Red.gif");
}

// Days left of a 180-day calibration period, with 0 standing for both expired and invalid. 30 days
// gives 150, 200 days gives -20 and so 0, and -5 days gives 185 and so 0. The limits match
// TrafficFile: the result is 0 exactly when the lamp is red.
int Remaining(int days) {
    const int r = 180 - days;
    return (r < 0 || r > 180) ? 0 : r;
}

}  // namespace

// Pointers to the form's widgets and menus, filled in by BuildControls. The struct does not delete
// them; the widgets belong to their Qt parents, and only the struct itself is freed through the
// unique_ptr.
struct frmSystemMainPage::Ui {
    QFrame* PictureMain = nullptr;
    QFrame* ShapeBannerBar = nullptr;
    QLabel* LabelBanner = nullptr;
    SonicClickButton* SonicClickAboutBtn = nullptr;
    SonicClickButton* SonicClickTipsBtn = nullptr;
    SonicClickButton* SonicClickExitBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    QGroupBox* FrameTestModes = nullptr;
    QGroupBox* FrameUtilities = nullptr;
    SonicClickButton* SonicClickJunctionCalibrationBtn = nullptr;
    SonicClickButton* SonicClickThermalResistanceBtn = nullptr;
    SonicClickButton* SonicClickPowerPulseBtn = nullptr;
    SonicClickButton* SonicClickHeatingCharacterizationBtn = nullptr;
    SonicClickButton* SonicClickSurgeTestBtn = nullptr;
    SonicClickButton* SonicClickPowerCyclerBtn = nullptr;
    SonicClickButton* SonicClickInstrumentCalibrationBtn = nullptr;
    SonicClickButton* SonicClickSystemUtilitiesBtn = nullptr;
    SonicClickButton* SonicClickDataAnalysisBtn = nullptr;
    SonicClickButton* SonicClickSystemOptionsBtn = nullptr;
    SonicClickButton* SonicClickSystemCheckoutBtn = nullptr;
    StatusBar* Status = nullptr;
    // The same mode picture twice, for the lower left and lower right of the page.
    QLabel* ImageMode[2] = {nullptr, nullptr};
    QLabel* ImageTraffic = nullptr;
    QLabel* ImageBooster = nullptr;
    QLabel* ImageBoosterTraffic = nullptr;
    QLabel* TarnSetDUT = nullptr;
    QMenu* InstCalPopUp = nullptr;
    QMenu* SysUtilsPopUp = nullptr;
    // Menu actions keyed by object name. value() gives a null pointer for an unknown name and the
    // users of this table do not test for it, so names used elsewhere must match those inserted in
    // BuildControls.
    QHash<QString, QAction*> items;
    // The page each command button leads to (empty: a menu or a dialog of its own).
    QHash<SonicClickButton*, QString> targets;
};

frmSystemMainPage& frmSystemMainPage::Instance() {
    // The form is created on first use and without a parent. gInstance is assigned only after the
    // constructor has returned, so other code that tests it finds a fully built form.
    if (!gInstance) gInstance = new frmSystemMainPage();
    return *gInstance;
}

bool frmSystemMainPage::Exists() { return gInstance != nullptr; }

// Registers the factory for a page, replaces an earlier one, or removes the entry when the factory
// is empty. It may be called before the form exists; if the form is there, its buttons and menu
// items follow at once.
void frmSystemMainPage::SetPageFactory(const QString& pageName, PageFactory factory) {
    if (factory) Factories().insert(pageName, std::move(factory));
    else Factories().remove(pageName);
    if (gInstance) gInstance->RefreshCommandStates();
}

bool frmSystemMainPage::HasPage(const QString& pageName) { return Factories().contains(pageName); }

QStringList frmSystemMainPage::PageNames() {
    // QHash keeps no useful order, so the names are sorted to give a stable list.
    QStringList names = Factories().keys();
    names.sort();
    return names;
}

Form* frmSystemMainPage::CreatePage(const QString& pageName) {
    // An unknown name yields an empty factory, which must be tested because calling it would
    // throw. The caller gets nullptr for an unregistered page.
    const PageFactory factory = Factories().value(pageName);
    return factory ? factory() : nullptr;
}

// The Ui struct has to exist before BuildControls runs, since that stores every widget pointer in
// it.
frmSystemMainPage::frmSystemMainPage(QWidget* parent) : Form(parent), ui(std::make_unique<Ui>()) {
    setObjectName(QStringLiteral("frmSystemMainPage"));
    BuildControls();
}

frmSystemMainPage::~frmSystemMainPage() {
    // The comparison keeps the shared pointer intact when a form other than the recorded one is
    // destroyed.
    if (gInstance == this) gInstance = nullptr;
}

// Creates all widgets, menus and connections, once per form. The order matters: the target table
// needs the buttons, the connections need the table and the menu actions, and the closing
// RefreshCommandStates needs all of them. Most positions here are provisional, because Form_Load
// places things once the real page size is known.
void frmSystemMainPage::BuildControls() {
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    setAutoFillBackground(true);
    // A design size of 15360 by 11520 twips, which is 1024 by 768 pixels at 15 twips per pixel.
    // Form_Load fits the page to the screen afterwards.
    Twips::Move(this, 0, 0, 15360, 11520);

    ui->PictureMain = new QFrame(this);
    ui->PictureMain->setObjectName(QStringLiteral("PictureMain"));
    ui->PictureMain->setStyleSheet(QStringLiteral(
        "#PictureMain { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1b3f73, stop:0.55 #4f7fb8, "
        "stop:1 #d5e3f2); }"));

    ui->ShapeBannerBar = new QFrame(this);
    ui->ShapeBannerBar->setObjectName(QStringLiteral("ShapeBannerBar"));
    ui->ShapeBannerBar->setStyleSheet(QStringLiteral("#ShapeBannerBar { background-color: #0a1f40; }"));
    Twips::Move(ui->ShapeBannerBar, 0, 0, 15360, kBannerHeight);

    ui->LabelBanner = new QLabel(QStringLiteral("Main Menu"), ui->ShapeBannerBar);
    ui->LabelBanner->setObjectName(QStringLiteral("LabelBanner"));
    ui->LabelBanner->setFont(FormFonts::Font(QStringLiteral("Arial"), 18, true));
    ui->LabelBanner->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    Twips::Move(ui->LabelBanner, 240, 60, 4200, kBannerHeight - 120);

    // Makes one banner button, centred vertically: (615 - 495) / 2 leaves 60 twips above and
    // below. All of them start at left 0 and are spread out by RightAlignButtons in Form_Load.
    auto banner = [this](const QString& name, const QString& caption, int width, const QString& tip) {
        auto* b = new SonicClickButton(name, caption, this);
        b->setFont(FormFonts::Font(QStringLiteral("MS Sans Serif"), 8, true));
        b->setToolTip(tip);
        b->SetFaceColor(QColor(0x1f, 0x4e, 0x8c));
        Twips::Move(b, 0, (kBannerHeight - kBannerButtonHeight) / 2, width, kBannerButtonHeight);
        return b;
    };
    ui->SonicClickAboutBtn = banner(QStringLiteral("SonicClickAboutBtn"), QStringLiteral("About"), 1200,
                                    QStringLiteral("Show About Screen"));
    ui->SonicClickTipsBtn = banner(QStringLiteral("SonicClickTipsBtn"), QStringLiteral("Tips"), 1200,
                                   QStringLiteral("Show Tip of Day"));
    ui->SonicClickExitBtn = banner(QStringLiteral("SonicClickExitBtn"), QStringLiteral("Exit"), 1200,
                                   QStringLiteral("Exit Quorvane"));
    ui->SonicClickHelpBtn = banner(QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 495,
                                   QStringLiteral("Show Quorvane Help"));

    // Makes a titled group at the origin of the background picture; Form_Load moves it to its
    // place and RefreshMainStatus changes its height.
    auto frame = [this](const QString& name, const QString& caption, int height) {
        auto* f = new QGroupBox(caption, ui->PictureMain);
        f->setObjectName(name);
        f->setFont(FormFonts::Font(QStringLiteral("MS Sans Serif"), 10, true));
        f->setStyleSheet(QStringLiteral(
            "QGroupBox { color: #ffffff; border: 2px solid #c8d6e8; border-radius: 4px; margin-top: 9px; "
            "background-color: rgba(10, 31, 64, 110); }"
            "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }"));
        Twips::Move(f, 0, 0, kFrameWidth, height);
        return f;
    };
    // The height covers six slots: the last button ends at 6600 + 1200 = 7800, leaving 120 below
    // it.
    ui->FrameTestModes = frame(QStringLiteral("FrameTestModes"), QStringLiteral("Test Modes"), 7920);
    ui->FrameUtilities = frame(QStringLiteral("FrameUtilities"), QStringLiteral("Utilities"), 6675);

    // Makes a command button in a numbered slot of a frame. The caption stays empty here because
    // Form_Load sets the two-line text. The slot must be 0 to 5, the range of kButtonTops.
    auto mode = [this](QGroupBox* parent, const QString& name, int slot, const QString& tip, const QColor& face) {
        auto* b = new SonicClickButton(name, QString(), parent);
        b->setFont(FormFonts::Font(QStringLiteral("MS Sans Serif"), 12, true));
        b->setToolTip(tip);
        b->SetFaceColor(face);
        Twips::Move(b, kButtonLeft, kButtonTops[slot], kButtonWidth, kButtonHeight);
        return b;
    };
    const QColor testFace(0x14, 0x5a, 0x32), utilFace(0x6a, 0x2c, 0x1a);
    ui->SonicClickJunctionCalibrationBtn = mode(ui->FrameTestModes, QStringLiteral("SonicClickJunctionCalibrationBtn"), 0,
                                                QStringLiteral("Run Junction Calibration..."), testFace);
    ui->SonicClickThermalResistanceBtn = mode(ui->FrameTestModes, QStringLiteral("SonicClickThermalResistanceBtn"), 1,
                                              QStringLiteral("Run Thermal Resistance..."), testFace);
    ui->SonicClickPowerPulseBtn = mode(ui->FrameTestModes, QStringLiteral("SonicClickPowerPulseBtn"), 2,
                                       QStringLiteral("Run Power Pulse..."), testFace);
    ui->SonicClickHeatingCharacterizationBtn =
        mode(ui->FrameTestModes, QStringLiteral("SonicClickHeatingCharacterizationBtn"), 3,
             QStringLiteral("Run Heating Characterization..."), testFace);
    ui->SonicClickSurgeTestBtn = mode(ui->FrameTestModes, QStringLiteral("SonicClickSurgeTestBtn"), 4,
                                      QStringLiteral("Run Surge Test..."), testFace);
    ui->SonicClickPowerCyclerBtn = mode(ui->FrameTestModes, QStringLiteral("SonicClickPowerCyclerBtn"), 5,
                                        QStringLiteral("Run Power Cycling..."), testFace);
    ui->SonicClickInstrumentCalibrationBtn =
        mode(ui->FrameUtilities, QStringLiteral("SonicClickInstrumentCalibrationBtn"), 0,
             QStringLiteral("Run Instrument Calibration..."), utilFace);
    ui->SonicClickSystemUtilitiesBtn = mode(ui->FrameUtilities, QStringLiteral("SonicClickSystemUtilitiesBtn"), 1,
                                            QStringLiteral("Show System Utilities..."), utilFace);
    ui->SonicClickDataAnalysisBtn = mode(ui->FrameUtilities, QStringLiteral("SonicClickDataAnalysisBtn"), 2,
                                         QStringLiteral("Show Data Analysis Utilities..."), utilFace);
    ui->SonicClickSystemOptionsBtn = mode(ui->FrameUtilities, QStringLiteral("SonicClickSystemOptionsBtn"), 3,
                                          QStringLiteral("Show System Options..."), utilFace);
    ui->SonicClickSystemCheckoutBtn = mode(ui->FrameUtilities, QStringLiteral("SonicClickSystemCheckoutBtn"), 4,
                                           QStringLiteral("Show System Checkout..."), utilFace);

    // Used twice: the loop further down connects buttons from it, and RefreshCommandStates asks it
    // which page a button needs. Buttons absent from it, such as System Options and Exit, are
    // connected by hand below.
    ui->targets = {
        {ui->SonicClickJunctionCalibrationBtn, QStringLiteral("frmJunctionCalibSetup")},
        {ui->SonicClickThermalResistanceBtn, QStringLiteral("frmResistTestSetup")},
        {ui->SonicClickPowerPulseBtn, QStringLiteral("frmPulseTestSetup")},
        {ui->SonicClickHeatingCharacterizationBtn, QStringLiteral("frmHeatingCharTestSetup")},
        {ui->SonicClickSurgeTestBtn, QStringLiteral("frmSurgeBatchTestSetup")},
        {ui->SonicClickPowerCyclerBtn, QStringLiteral("frmPwrCycPulseSetup")},
        {ui->SonicClickDataAnalysisBtn, QStringLiteral("frmAuxAnalysisMenu")},
        {ui->SonicClickSystemCheckoutBtn, QStringLiteral("frmSystemCheckout")},
        {ui->SonicClickAboutBtn, QStringLiteral("frmSystemAbout")},
        {ui->SonicClickTipsBtn, QStringLiteral("frmSystemTips")},
    };

    // Panels are numbered from 1 in the order they are added. RefreshMainStatus writes the
    // calibration dates into panel 1 and the days remaining into panel 2.
    ui->Status = new StatusBar(this, 0);
    ui->Status->AddPanel(sbrText);
    ui->Status->AddPanel(sbrText)->SetText(QStringLiteral("Calibration Status"));
    ui->Status->AddPanel(sbrDate, QStringLiteral("Current Date"));
    ui->Status->AddPanel(sbrTime, QStringLiteral("Time of Day"));
    ui->Status->ShowIdle();
    for (int i = 1; i <= 4; ++i) ui->Status->Panels(i)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ui->Status->setAutoFillBackground(true);

    // The pictures start hidden and without content; RefreshMainStatus loads, places and shows
    // them once it knows the analyzer mode.
    for (int i = 0; i < 2; ++i) {
        ui->ImageMode[i] = new QLabel(ui->PictureMain);
        ControlArrays::SetMember(ui->ImageMode[i], QStringLiteral("ImageMode"), i);
        ui->ImageMode[i]->hide();
    }
    ui->ImageTraffic = new QLabel(ui->PictureMain);
    ui->ImageTraffic->setObjectName(QStringLiteral("ImageTraffic"));
    ui->ImageTraffic->setToolTip(QStringLiteral("Instrument Calibration Status"));
    ui->ImageBooster = new QLabel(ui->PictureMain);
    ui->ImageBooster->setObjectName(QStringLiteral("ImageBooster"));
    ui->ImageBooster->hide();
    ui->ImageBoosterTraffic = new QLabel(ui->PictureMain);
    ui->ImageBoosterTraffic->setObjectName(QStringLiteral("ImageBoosterTraffic"));
    ui->ImageBoosterTraffic->setToolTip(QStringLiteral("Booster Calibration Status"));
    ui->ImageBoosterTraffic->hide();
    ui->TarnSetDUT = new QLabel(ui->PictureMain);
    ui->TarnSetDUT->setObjectName(QStringLiteral("TarnSetDUT"));
    ui->TarnSetDUT->setFont(FormFonts::Font(QStringLiteral("MS Sans Serif"), 12, true));
    ui->TarnSetDUT->setStyleSheet(QStringLiteral("color: #ffff80; background: transparent;"));
    Twips::Move(ui->TarnSetDUT, 300, 900, 3000, 400);
    ui->TarnSetDUT->hide();

    // Adds a menu entry and records it under its object name, the key by which the handlers below
    // and RefreshCommandStates find it again.
    auto item = [this](QMenu* menu, const QString& name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        ui->items.insert(name, a);
        return a;
    };
    ui->InstCalPopUp = new QMenu(this);
    ui->InstCalPopUp->setObjectName(QStringLiteral("InstCalPopUp"));
    mnuInstrumentCalibration = item(ui->InstCalPopUp, QStringLiteral("mnuInstrumentCalibration"),
                                    QStringLiteral("Kestrel 7") + QStringLiteral(" Instrument Calibration"));
    item(ui->InstCalPopUp, QStringLiteral("mnuWindTunnelCalibration"), QStringLiteral("&Wind Tunnel Calibration"));

    ui->SysUtilsPopUp = new QMenu(this);
    ui->SysUtilsPopUp->setObjectName(QStringLiteral("SysUtilsPopUp"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuAuxViewGraphJunctionCalibration"),
         QStringLiteral("&View/Graph Junction Calibration"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsCalculator"), QStringLiteral("&Calculator"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsFileCopyToLocation"), QStringLiteral("Copy &Files to Location"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsDirectoryBackup"), QStringLiteral("&Data Directory Backup"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsTextEditor"), QStringLiteral("&Text Editor"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsWindowsExplorer"), QStringLiteral("&Windows Explorer"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsViewOperatorsManual"), QStringLiteral("View Operators &Manual"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsViewHelpContents"), QStringLiteral("&View Help Contents"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsSetTarnDUT"), QStringLiteral("Set Single Tarn &Power Cycler DUT"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsPwrCycWizard"), QStringLiteral("Power Cycle Wi&zard"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsViewReadme"), QStringLiteral("View &Readme"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsSoftwareUpdates"), QStringLiteral("&Software Update Info"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsBoosterTest"), QStringLiteral("&Booster COM Test"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsILT950Test"), QStringLiteral("&ILT950 Test Utility"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsWindTunnelTest"), QStringLiteral("&Wind Tunnel Test Utility"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsSwitchboxTest"), QStringLiteral("Switchbox Test &Utility"));
    item(ui->SysUtilsPopUp, QStringLiteral("mnuUtilsHandlerInterfaceTest"),
         QStringLiteral("Handler &Interface Test Utility"));
    // The three reminder entries are checkable. Their marks are set from the stored settings in
    // Form_Activate, not here.
    for (const char* name : {"mnuUtilsEnableUpdateReminder", "mnuUtilsEnableBackupReminder", "mnuUtilsEnableShareReminder"}) {
        const QString n = QString::fromLatin1(name);
        const QString caption = n.endsWith(QStringLiteral("UpdateReminder"))   ? QStringLiteral("Enable &Update Reminder")
                                : n.endsWith(QStringLiteral("BackupReminder")) ? QStringLiteral("Enable &Backup Reminder")
                                                                               : QStringLiteral("Enable S&hare Reminder");
        item(ui->SysUtilsPopUp, n, caption)->setCheckable(true);
    }

    // Commands.
    for (auto it = ui->targets.cbegin(); it != ui->targets.cend(); ++it) {
        SonicClickButton* b = it.key();
        const QString page = it.value();
        // About and Tips open as modal windows and get their own connections below; connecting
        // them here as well would run the command twice for one click.
        if (b == ui->SonicClickAboutBtn || b == ui->SonicClickTipsBtn) continue;
        // These three test modes ask whether the analyzer is on before their page opens. The other
        // buttons in the table open their page without asking.
        const bool check = b == ui->SonicClickPowerPulseBtn || b == ui->SonicClickSurgeTestBtn ||
                           b == ui->SonicClickPowerCyclerBtn;
        // The page name and flag are captured by value because the loop's variables are gone by
        // the time the button is clicked.
        connect(b, &SonicClickButton::Click, this, [this, page, check] { RunCommand(page, check, false); });
    }
    connect(ui->SonicClickAboutBtn, &SonicClickButton::Click, this,
            [this] { RunCommand(QStringLiteral("frmSystemAbout"), false, true); });
    connect(ui->SonicClickTipsBtn, &SonicClickButton::Click, this, [this] {
        // Leaving first keeps TipsStatus unchanged when there is no tips page to show.
        if (!HasPage(QStringLiteral("frmSystemTips"))) return;
        G().gIniGeneral.TipsStatus = true;
        RunCommand(QStringLiteral("frmSystemTips"), false, true);
    });
    connect(ui->SonicClickHelpBtn, &SonicClickButton::Click, this, [this] { ShowHelpTopic(kHelpTopic); });
    connect(ui->SonicClickExitBtn, &SonicClickButton::Click, this, [this] { ExitClick(); });
    connect(ui->SonicClickInstrumentCalibrationBtn, &SonicClickButton::Click, this, [this] {
        // Both a refusal and an exception end here, since an exception must not escape from a slot
        // into Qt's event loop.
        try {
            if (!modFileUtils::CheckAnalyzerOn()) return;
        } catch (...) {
            return;  // no server to ask: the menu stays closed
        }
        PopUpAt(ui->InstCalPopUp, ui->SonicClickInstrumentCalibrationBtn);
    });
    connect(ui->SonicClickSystemUtilitiesBtn, &SonicClickButton::Click, this,
            [this] { PopUpAt(ui->SysUtilsPopUp, ui->SonicClickSystemUtilitiesBtn); });
    connect(ui->SonicClickSystemOptionsBtn, &SonicClickButton::Click, this, [this] {
        // The choice is made at each click, so it follows the parameters as last fetched. An empty
        // password opens the options page directly, any other value opens the password page first.
        // RefreshCommandStates makes the same test to enable the button, so the two have to change
        // together.
        const Variant pw = SysParam(kSP_SystemPassword);
        const bool open = pw.isEmpty() || (pw.isString() && pw.toString().isEmpty());
        RunCommand(open ? QStringLiteral("frmSystemOptions") : QStringLiteral("frmSystemOptionsPassword"), false, false);
    });

    // Connects a menu entry by name, so the entry must already have been added above. The wrapping
    // lambda drops the checked argument that triggered carries.
    auto on = [this](const char* name, std::function<void()> f) {
        connect(ui->items.value(QString::fromLatin1(name)), &QAction::triggered, this, [f] { f(); });
    };
    on("mnuInstrumentCalibration", [this] { RunCommand(QStringLiteral("frmInstCalibMenu"), false, false); });
    on("mnuWindTunnelCalibration", [this] { RunCommand(QStringLiteral("frmInstCalibWindTunnel"), false, false); });
    on("mnuUtilsCalculator", [this] {
        QString calc;
        // The first program found wins, so the list is in order of preference; later names are
        // skipped once calc is filled.
        for (const char* p : {"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc"})
            if (calc.isEmpty()) calc = QStandardPaths::findExecutable(QString::fromLatin1(p));
        // With none found, the plain name "calculator" is tried, and StartProgram tells the user
        // if that does not start either.
        StartProgram(calc.isEmpty() ? QStringLiteral("calculator") : calc, {});
    });
    on("mnuAuxViewGraphJunctionCalibration",
       [this] { RunCommand(QStringLiteral("frmAuxViewGraphJcnCalib"), false, false); });
    on("mnuUtilsFileCopyToLocation", [this] { RunCommand(QStringLiteral("frmSystemCopyFilesToLocations"), false, true); });
    on("mnuUtilsDirectoryBackup", [this] { RunCommand(QStringLiteral("frmSystemBackupDataDirectory"), false, true); });
    on("mnuUtilsTextEditor", [this] {
        const QString path = Folders::Resolve(G().gDataDir + QStringLiteral("NewTextDocument.txt"));
        // The file is created empty only when it is missing, so text from an earlier session is
        // kept. The QFile goes out of scope, and so closes, before the editor is asked to open the
        // document.
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        }
        // The editor the desktop has for text: a new document is empty, and
        // an empty file is no text to the desktop's opener.
        modFileUtils::OpenDocumentAs(path, QStringLiteral("text/plain"));
    });
    on("mnuUtilsWindowsExplorer", [] { modFileUtils::OpenDocument(Folders::Resolve(G().gBaseDir + QStringLiteral("Data/"))); });
    on("mnuUtilsViewOperatorsManual", [] {
        const QString path = G().gProgramDir + QStringLiteral("Manuals/") + QStringLiteral("Kestrel7Manual.pdf");
        if (modFileUtils::FileExists(path)) modFileUtils::OpenDocument(path);
        else Desktop::MsgBox(QStringLiteral("Kestrel 7 Operators was not found! Contact Brannock Labs, Inc."), Desktop::vbOKOnly);
    });
    on("mnuUtilsViewHelpContents", [this] { ShowHelpTopic(kHelpTopic); });
    on("mnuUtilsSetTarnDUT", [this] { RunCommand(QStringLiteral("frmPwrCycSetTarnDUT"), false, false); });
    on("mnuUtilsPwrCycWizard", [this] { RunCommand(QStringLiteral("frmAuxPwrCycWizard"), false, false); });
    on("mnuUtilsViewReadme", [] {
        const QString path = G().gProgramDir + QStringLiteral("readme.txt");
        if (!modFileUtils::FileExists(path)) {
            modFileUtils::ErrorMsg(1, QString(), QStringLiteral("The file ") + path + QStringLiteral(" could not be found."));
            return;
        }
        modFileUtils::OpenDocument(path);
    });
    on("mnuUtilsSoftwareUpdates", [this] { ShowHelpTopic(1203); });
    on("mnuUtilsBoosterTest", [] { Desktop::MsgBox(QStringLiteral("Booster COM Test!!"), Desktop::vbOKOnly); });
    on("mnuUtilsILT950Test", [this] {
        // The radiometer library lives with the test server, which reports a
        // missing library when the window opens the instrument.
        if (HasPage(QStringLiteral("frmSpectrILightILT950"))) RunCommand(QStringLiteral("frmSpectrILightILT950"), false, true);
        else
            Desktop::MsgBox(QStringLiteral("SpectrILightC.dll file not found. Contact Brannock Labs for more info!"),
                            Desktop::vbOKOnly);
    });
    on("mnuUtilsWindTunnelTest", [] { Desktop::MsgBox(QStringLiteral("Wind Tunnel Test!!"), Desktop::vbOKOnly); });
    on("mnuUtilsSwitchboxTest", [] { Desktop::MsgBox(QStringLiteral("Switchbox Test!!"), Desktop::vbOKOnly); });
    on("mnuUtilsHandlerInterfaceTest",
       [] { Desktop::MsgBox(QStringLiteral("Handler Interface Test!!"), Desktop::vbOKOnly); });
    on("mnuUtilsEnableUpdateReminder", [this] {
        // Qt has already flipped the mark of a checkable action when triggered arrives. The
        // handler flips the stored setting and then sets the mark from it, so the setting decides
        // if the two had drifted apart. setChecked does not emit triggered, so the handler does
        // not call itself. The next two entries work the same way.
        bool& v = G().gIniGeneral.UpdateStatus;
        v = !v;
        ui->items.value(QStringLiteral("mnuUtilsEnableUpdateReminder"))->setChecked(v);
    });
    on("mnuUtilsEnableBackupReminder", [this] {
        bool& v = G().gIniGeneral.BackupStatus;
        v = !v;
        ui->items.value(QStringLiteral("mnuUtilsEnableBackupReminder"))->setChecked(v);
    });
    on("mnuUtilsEnableShareReminder", [this] {
        bool& v = G().gIniGeneral.ShareReminder;
        v = !v;
        ui->items.value(QStringLiteral("mnuUtilsEnableShareReminder"))->setChecked(v);
    });
    // Gives the commands a correct state from the start, since pages may have registered before
    // the form was built.
    RefreshCommandStates();
}

void frmSystemMainPage::ToggleEnabled(SonicClickButton* button, bool bEnable) {
    modPageLayout::ToggleButtonEnabled(button, bEnable);
}

// Lays out the page for the actual screen. Everything measured from the form's width or height has
// to come after the page has been fitted, and the frames are centred only after PictureMain has
// its final size.
void frmSystemMainPage::Form_Load() {
    // With key preview the form receives keys even while a button has the focus, which Form_KeyUp
    // depends on.
    SetKeyPreview(true);
    modPageLayout::FitPageToScreen(this);
    Twips::Move(ui->Status, 0, Twips::Height(this) - kStatusBarHeight, Twips::Width(this), kStatusBarHeight);
    modPageLayout::FitPageToScreen(this);
    modPageStack::SetPageCaption(this);
    modPageLayout::RightAlignButtons(ui->ShapeBannerBar, {nullptr, ui->SonicClickHelpBtn, ui->SonicClickExitBtn,
                                                          ui->SonicClickTipsBtn, ui->SonicClickAboutBtn});
    // Sets a caption of two lines joined by a carriage return and line feed.
    auto two = [](SonicClickButton* b, const char* first, const char* second) {
        b->SetCaption(QString::fromLatin1(first) + QStringLiteral("\r\n") + QString::fromLatin1(second));
    };
    two(ui->SonicClickJunctionCalibrationBtn, "Junction", "Calibration");
    two(ui->SonicClickThermalResistanceBtn, "Thermal", "Resistance");
    two(ui->SonicClickPowerPulseBtn, "Power", "Pulse");
    two(ui->SonicClickHeatingCharacterizationBtn, "Heating", "Characterization");
    two(ui->SonicClickSurgeTestBtn, "Surge", "Test");
    two(ui->SonicClickPowerCyclerBtn, "Power", "Cycling");
    two(ui->SonicClickInstrumentCalibrationBtn, "Instrument", "Calibration");
    two(ui->SonicClickSystemUtilitiesBtn, "System", "Utilities");
    two(ui->SonicClickDataAnalysisBtn, "Data", "Analysis");
    two(ui->SonicClickSystemOptionsBtn, "System", "Options");
    two(ui->SonicClickSystemCheckoutBtn, "System", "Checkout");
    Twips::Move(ui->PictureMain, 0, 0, Twips::Width(this), Twips::Height(this));
    // The background spans the whole form, so it has to lie beneath the banner and the status bar
    // or it would cover them.
    ui->PictureMain->lower();
    const int pw = Twips::Width(ui->PictureMain), ph = Twips::Height(ui->PictureMain);
    // Centres both frames as one block with a gap of 100 between them. For a width of 15360 the
    // block is 3075 + 3075 + 100 = 6250, so the left edge is (15360 - 6250) / 2 = 4555 and the
    // second frame starts at 7730.
    const int left = (pw - (Twips::Width(ui->FrameTestModes) + Twips::Width(ui->FrameUtilities) + 100)) / 2;
    // Dividing by 2.5 instead of 2 sets the frames somewhat above the middle: with a height of
    // 11520 and a frame of 7920 the top is 3600 / 2.5 = 1440, where exact centring would give
    // 1800.
    const int top = int(std::lround((ph - Twips::Height(ui->FrameTestModes)) / 2.5));
    Twips::SetLeft(ui->FrameTestModes, left);
    Twips::SetTop(ui->FrameTestModes, top);
    Twips::SetLeft(ui->FrameUtilities, left + kFrameWidth + 100);
    Twips::SetTop(ui->FrameUtilities, top);
    const int w = Twips::Width(this);
    // The four panels share the width as 40, 40, 10 and 10 percent.
    ui->Status->Panels(1)->SetWidth(int(w * 0.4));
    ui->Status->Panels(2)->SetWidth(int(w * 0.4));
    ui->Status->Panels(3)->SetWidth(int(w * 0.1));
    ui->Status->Panels(4)->SetWidth(int(w * 0.1));
    // Hidden until RefreshMainStatus finds the checkout flag set.
    ui->SonicClickSystemCheckoutBtn->hide();
    // Makes the next Form_Activate run the startup reminders, once for each load.
    mFirstActivation = true;
    RefreshCommandStates();
}

// Enables each command according to whether its page is registered, with bypass switching off the
// test modes, checkout and instrument calibration whatever is registered. It reads gSysParams for
// the password test, so Form_Activate calls it after RefreshMainStatus has fetched them. It only
// enables and disables; showing and hiding is done in RefreshMainStatus.
void frmSystemMainPage::RefreshCommandStates() {
    const bool bypass = G().gCmdLineFlags.bypass;
    const QList<SonicClickButton*> hardware = {
        ui->SonicClickJunctionCalibrationBtn, ui->SonicClickThermalResistanceBtn, ui->SonicClickPowerPulseBtn,
        ui->SonicClickHeatingCharacterizationBtn, ui->SonicClickSurgeTestBtn, ui->SonicClickPowerCyclerBtn,
        ui->SonicClickSystemCheckoutBtn};
    for (SonicClickButton* b : hardware) ToggleEnabled(b, !bypass && HasPage(ui->targets.value(b)));
    // The calibration menu opens with whatever calibration pages there are.
    ToggleEnabled(ui->SonicClickInstrumentCalibrationBtn,
                  !bypass && (HasPage(QStringLiteral("frmInstCalibMenu")) || HasPage(QStringLiteral("frmInstCalibWindTunnel"))));
    ToggleEnabled(ui->SonicClickDataAnalysisBtn, HasPage(QStringLiteral("frmAuxAnalysisMenu")));
    const Variant pw = SysParam(kSP_SystemPassword);
    const bool open = pw.isEmpty() || (pw.isString() && pw.toString().isEmpty());
    // The button depends on the page a click would really open: the password page when a password
    // is set, otherwise the options page.
    ToggleEnabled(ui->SonicClickSystemOptionsBtn,
                  HasPage(open ? QStringLiteral("frmSystemOptions") : QStringLiteral("frmSystemOptionsPassword")));
    ToggleEnabled(ui->SonicClickAboutBtn, HasPage(QStringLiteral("frmSystemAbout")));
    ToggleEnabled(ui->SonicClickTipsBtn, HasPage(QStringLiteral("frmSystemTips")));
    auto enable = [this](const char* item, bool on) { ui->items.value(QString::fromLatin1(item))->setEnabled(on); };
    enable("mnuInstrumentCalibration", HasPage(QStringLiteral("frmInstCalibMenu")));
    enable("mnuWindTunnelCalibration", HasPage(QStringLiteral("frmInstCalibWindTunnel")));
    enable("mnuAuxViewGraphJunctionCalibration", HasPage(QStringLiteral("frmAuxViewGraphJcnCalib")));
    enable("mnuUtilsFileCopyToLocation", HasPage(QStringLiteral("frmSystemCopyFilesToLocations")));
    enable("mnuUtilsDirectoryBackup", HasPage(QStringLiteral("frmSystemBackupDataDirectory")));
    // Needs at least one Tarn unit as well as the page itself.
    enable("mnuUtilsSetTarnDUT", G().gTarnUnitCount >= 1 && HasPage(QStringLiteral("frmPwrCycSetTarnDUT")));
    enable("mnuUtilsPwrCycWizard", HasPage(QStringLiteral("frmAuxPwrCycWizard")));
}

// The common path from a command to its page: find the factory, ask for the analyzer if required,
// create the page, then show it modally or hand it to the page stack, which goes there from this
// form. Errors on the way are reported through ErrorMsg and go no further, so callers need no
// handler of their own.
void frmSystemMainPage::RunCommand(const QString& pageName, bool checkAnalyzer, bool modal) {
    const PageFactory factory = Factories().value(pageName);
    if (!factory) return;  // the page is not part of this build yet
    try {
        // Asked before the factory runs, so no page is created when the analyzer is off.
        if (checkAnalyzer && !modFileUtils::CheckAnalyzerOn()) return;
        Form* page = factory();
        if (!page) return;
        if (modal) page->Show(vbModal);
        else modPageStack::GoToPage(this, page);
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemMainPage.RunCommand"), QString());
    }
}

// Opens a menu near the lower right corner of a button in FrameUtilities; a button in another
// frame would get a wrong position. With the frame at 7730, 1440 and the button in slot 1, x is
// 7730 + 2805 = 10535 and y is 1440 + 1560 + 1200 = 4200 twips.
void frmSystemMainPage::PopUpAt(QMenu* menu, SonicClickButton* button) {
    const int x = Twips::Left(ui->FrameUtilities) + Twips::Left(ui->PictureMain) + Twips::Width(button);
    const int y = Twips::Top(ui->FrameUtilities) + Twips::Top(button) + Twips::Height(button);
    // popup() expects screen coordinates in pixels, hence both conversions. It returns at once,
    // and the choice arrives later through the action's triggered signal.
    menu->popup(mapToGlobal(QPoint(Twips::ToPixels(x), Twips::ToPixels(y))));
}

void frmSystemMainPage::ShowHelpTopic(int topic) {
    G().gHelpTopic = short(topic);
    // The help file opens with the desktop's viewer for it; topics cannot be
    // passed to it, so it opens at its start.
    const QString path = G().gHelpFile;
    if (!modFileUtils::FileExists(path)) {
        modFileUtils::ErrorMsg(1, QString(), QStringLiteral("The file ") + path + QStringLiteral(" could not be found."));
        return;
    }
    modFileUtils::OpenDocument(path);
}

void frmSystemMainPage::StartProgram(const QString& program, const QStringList& arguments) {
    // A detached program keeps running after this one ends. A false result means it could not be
    // started, and only then is the user told.
    if (!QProcess::startDetached(program, arguments))
        Desktop::MsgBox(QStringLiteral("The program ") + program + QStringLiteral(" could not be started."),
                        Desktop::vbOKOnly);
}

// Writes the settings first and then asks, so they are stored even if the user decides to stay. A
// failed write is swallowed, because it must not keep the user from leaving. True means that the
// program may end.
bool frmSystemMainPage::QuitAsked() {
    try {
        modIniFiles::WriteQuorvaneIni();
    } catch (...) {
    }
    return modPageStack::ConfirmQuit();
}

void frmSystemMainPage::ExitClick() {
    if (QuitAsked()) Unload(vbFormCode);
}

// The close box ends the program as Exit does, settings kept; an unload the
// program starts itself is not asked again.
void frmSystemMainPage::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Setting Cancel to 1 keeps the form open when the user declines.
    if (UnloadMode == vbFormControlMenu && !QuitAsked()) Cancel = 1;
}

// Closing the main page ends the whole program. The cleanup has to come first, while the program
// is still running.
void frmSystemMainPage::Form_Unload(int& Cancel) {
    (void)Cancel;
    modStartup::AppCleanup();
    modStartup::EndProgram();
}

// Function keys as shortcuts to the first four test modes, plus two switches that need Alt. These
// go through RunCommand, so a key whose page is not registered does nothing.
void frmSystemMainPage::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & vbAltMask) != 0;
    switch (KeyCode) {
        case 113: RunCommand(QStringLiteral("frmJunctionCalibSetup"), false, false); break;   // F2
        case 114: RunCommand(QStringLiteral("frmResistTestSetup"), false, false); break;      // F3
        case 115: RunCommand(QStringLiteral("frmPulseTestSetup"), false, false); break;       // F4
        case 116: RunCommand(QStringLiteral("frmHeatingCharTestSetup"), false, false); break; // F5
        case 119:                                                                             // F8
            if (!alt) return;
            G().gCmdLineFlags.debug = !G().gCmdLineFlags.debug;
            RefreshMainStatus();
            break;
        case 121:  // F10
            if (!alt) return;
            // The refresh that follows shows or hides the checkout button and adjusts the height
            // of its frame; whether the button is enabled remains with RefreshCommandStates.
            G().gCmdLineFlags.checkout = !G().gCmdLineFlags.checkout;
            RefreshMainStatus();
            break;
        default: break;
    }
}

// Fetches the system parameters and redraws everything that depends on them: title, optional
// buttons, mode pictures, accessory picture, calibration lamps and status panels. The steps run in
// order and the first one to throw ends the rest, so a missing picture file also leaves the later
// parts as they were.
void frmSystemMainPage::RefreshMainStatus() {
    // The serial number dialog below runs its own event loop, in which the form can be activated
    // again. The flag turns such a nested call away.
    if (mRefreshing) return;
    mRefreshing = true;
    try {
        auto& g = G();
        // Has to come first, because every SysParam call below reads from this copy.
        g.gSysParams = modGlobals::TheSystem()->SysParams();
        modGlobals::RefreshSysInfo();
        // Hidden before the mode is known, so a picture from an earlier mode does not remain when
        // the mode returns to 0.
        ui->ImageMode[0]->hide();
        ui->ImageMode[1]->hide();
        SetCaption(QStringLiteral("Quorvane Software ") + g.gVersion);
        if (g.gCmdLineFlags.checkout) {
            ui->SonicClickSystemCheckoutBtn->show();
            // The utilities frame shrinks with its last button: without checkout the fourth button
            // ends at 4080 + 1200 = 5280, and 5400 leaves 120 below it.
            Twips::SetHeight(ui->FrameUtilities, 6675);
        } else {
            ui->SonicClickSystemCheckoutBtn->hide();
            Twips::SetHeight(ui->FrameUtilities, 5400);
        }
        const Variant surge = SysParam(kSP_ShowSurgeTest);
        // Null is tested first because VB's CBool raises an error on it, which would end the
        // refresh here.
        if (!surge.isNull() && VB::CBool(surge)) {
            ui->SonicClickSurgeTestBtn->show();
            Twips::SetHeight(ui->FrameTestModes, 7920);
            Twips::SetTop(ui->SonicClickPowerCyclerBtn, 6600);
        } else {
            ui->SonicClickSurgeTestBtn->hide();
            Twips::SetHeight(ui->FrameTestModes, 6660);
            // Without the surge button the power cycler moves up from slot 5 to slot 4 so that no
            // hole remains, and the frame loses the same 1260 twips: 7920 - 1260 = 6660.
            Twips::SetTop(ui->SonicClickPowerCyclerBtn, 5340);
        }
        ui->SonicClickPowerCyclerBtn->show();
        const int analyzerMode = VB::CInt(SysParam(kSP_AnalyzerMode));
        const int statusTop = Twips::Top(ui->Status);
        if (analyzerMode != 0) {
            // -1 selects the operator picture and every other value except 0 the demo picture.
            // Mode 0 shows none.
            const QString picture = analyzerMode == -1 ? QStringLiteral("operatormode.gif") : QStringLiteral("demomode.gif");
            LoadPicture(ui->ImageMode[0], picture);
            LoadPicture(ui->ImageMode[1], picture);
            Twips::SetLeft(ui->ImageMode[0], Twips::Left(ui->PictureMain) + 100);
            // The top is worked out from the picture's height, so the picture must have been
            // loaded before. It ends 600 twips above the status bar.
            Twips::SetTop(ui->ImageMode[0], statusTop - 600 - Twips::Height(ui->ImageMode[0]));
            ui->ImageMode[0]->show();
            // Mirrors the left picture with the same margin of 100: for a page 15360 wide and a
            // picture of 1500, left is 15360 - 100 - 1500 = 13760.
            Twips::SetLeft(ui->ImageMode[1], Twips::Left(ui->PictureMain) + Twips::Width(ui->PictureMain) - 100 -
                                                 Twips::Width(ui->ImageMode[1]));
            Twips::SetTop(ui->ImageMode[1], Twips::Top(ui->ImageMode[0]));
            ui->ImageMode[1]->show();
        }
        const int accessory = VB::CInt(SysParam(kSp_PwrAccType));
        QAction* boosterTest = ui->items.value(QStringLiteral("mnuUtilsBoosterTest"));
        // Accessory 1 shows the booster picture and its calibration lamp, 2 shows the power cycler
        // picture without a lamp, and any other value hides both and disables the booster test
        // entry.
        if (accessory == 1 || accessory == 2) {
            boosterTest->setEnabled(true);
            ui->ImageBooster->show();
            ui->ImageBoosterTraffic->setVisible(accessory == 1);
            Twips::SetTop(ui->ImageBooster, Twips::Top(ui->PictureMain) + 100);
            LoadPicture(ui->ImageBooster, accessory == 1 ? QStringLiteral("BoosterIcon.gif")
                                                         : QStringLiteral("PowerCyclerIcon.gif"));
            // Placed after LoadPicture, because the two pictures may differ in width and the label
            // takes its size from the file.
            Twips::SetLeft(ui->ImageBooster, Twips::Left(ui->PictureMain) + Twips::Width(ui->PictureMain) -
                                                 (accessory == 1 ? 1600 : 1100) - Twips::Width(ui->ImageBooster));
        } else {
            boosterTest->setEnabled(false);
            ui->ImageBooster->hide();
            ui->ImageBoosterTraffic->hide();
        }
        // One number drives the lamp, the date text and the days remaining. A calibration 160 days
        // old gives a yellow lamp and "20" remaining; a date in the future gives a red lamp,
        // "Invalid Date" and "Due!!".
        const int d = DaysSince(g.gCalDate);
        LoadPicture(ui->ImageTraffic, TrafficFile(d, QStringLiteral("Traffic")));
        Twips::SetLeft(ui->ImageTraffic, Twips::Width(ui->PictureMain) - Twips::Width(ui->ImageTraffic) - 300);
        Twips::SetTop(ui->ImageTraffic, statusTop - 1000 - Twips::Height(ui->ImageTraffic));
        ui->ImageTraffic->show();
        const int remaining = Remaining(d);
        const QString model = QStringLiteral("Kestrel 7");
        QString panel1 = QStringLiteral("Calibration Date(s) - ") + model +
                         (d >= 0 ? QStringLiteral(": ") + VB::CStr(g.gCalDate) : QStringLiteral(": Invalid Date"));
        QString panel2 = QStringLiteral("Calibration Days Remaining - ") + model +
                         (remaining > 0 ? QStringLiteral(": ") + QString::number(remaining) : QStringLiteral(": Due!!"));
        // Written before the booster is looked at, so the instrument's own figures still appear if
        // a booster step below fails.
        ui->Status->Panels(1)->SetText(panel1);
        ui->Status->Panels(2)->SetText(panel2);
        if (accessory == 1) {
            const int bd = DaysSince(Variant(g.gBoosterCalDate));
            const int bremaining = Remaining(bd);
            LoadPicture(ui->ImageBoosterTraffic, TrafficFile(bd, QStringLiteral("BoosterTraffic")));
            Twips::SetLeft(ui->ImageBoosterTraffic,
                           Twips::Width(ui->PictureMain) - Twips::Width(ui->ImageBoosterTraffic) - 1400);
            Twips::SetTop(ui->ImageBoosterTraffic, statusTop - 1000 - Twips::Height(ui->ImageBoosterTraffic));
            // The booster's figures are appended to the same two panels. A booster calibrated 10
            // days ago adds "   |   Booster: 170" to the second one.
            panel1 += bd >= 0 ? QStringLiteral("   |   Booster: ") + g.gBoosterCalDate
                              : QStringLiteral("   |   Booster: Invalid Date");
            panel2 += bremaining > 0 ? QStringLiteral("   |   Booster: ") + QString::number(bremaining)
                                     : QStringLiteral("   |   Booster: Due!!");
            ui->Status->Panels(1)->SetText(panel1);
            ui->Status->Panels(2)->SetText(panel2);
            // A serial number of 0 counts as not entered. The modal dialog blocks until it is
            // closed, and then whatever gBoosterSerial holds is passed on to the system object.
            if (VB::CDbl(Variant(g.gBoosterSerial)) == 0) {
                frmSystemBoosterSerialNum::Instance().Show(vbModal);
                modGlobals::TheSystem()->let_BoosterSerialNum(VB::CLng(Variant(g.gBoosterSerial)));
            }
        }
    } catch (...) {
        // A failing step ends the refresh; what was set stays.
    }
    // Reached after a failure too; if the flag stayed set, no later refresh would run.
    mRefreshing = false;
}

// Brings the menu up to date each time the form becomes active, for instance on return from
// another page. The sense source is switched off first, then the status is read, then the commands
// are enabled from it, and on the first activation the reminders follow. The mActivating flag
// ignores activations that arrive while a modal window opened from here is closing.
void frmSystemMainPage::Form_Activate() {
    if (mActivating) return;
    mActivating = true;
    try {
        auto& g = G();
        // A source still marked as in use is switched off before the menu goes on. The range code
        // plays no part when turning off.
        if (g.gHiSenseInUse) okSetHiSense(0, true);
        RefreshMainStatus();
        RefreshCommandStates();
        if (mFirstActivation) {
            // Cleared before the reminders run, so an exception in one of them does not bring them
            // all back at the next activation.
            mFirstActivation = false;
            RunStartupReminders();
        }
        // Set after the reminders, so the marks show the settings as they stand once those windows
        // have closed.
        ui->items.value(QStringLiteral("mnuUtilsEnableUpdateReminder"))->setChecked(g.gIniGeneral.UpdateStatus);
        ui->items.value(QStringLiteral("mnuUtilsEnableBackupReminder"))->setChecked(g.gIniGeneral.BackupStatus);
        ui->items.value(QStringLiteral("mnuUtilsEnableShareReminder"))->setChecked(g.gIniGeneral.ShareReminder);
        // Kept for okSetHiSense, which otherwise fetches the object itself.
        if (g.gTestMgr) mTestSenseCh = g.gTestMgr->TestSenseCh();
        mActivating = false;
        ui->items.value(QStringLiteral("mnuUtilsSetTarnDUT"))
            ->setEnabled(g.gTarnUnitCount >= 1 && HasPage(QStringLiteral("frmPwrCycSetTarnDUT")));
        // A number below 1 means that no DUT is chosen. With 3 the label reads "Tarn DUT #3".
        if (g.gTarnDut < 1) {
            ui->TarnSetDUT->hide();
        } else {
            ui->TarnSetDUT->setText(QStringLiteral("Tarn DUT #") + VB::Format(Variant(g.gTarnDut), QStringLiteral("#")));
            ui->TarnSetDUT->show();
        }
    } catch (...) {
        // A failure ends this activation silently.
    }
    mActivating = false;
}

// Shows the startup windows one after another: tips, backup reminder, share reminder. A window is
// skipped when its setting is off or its page is not registered. Exceptions are left to the
// caller, Form_Activate, so a failure in one window also skips those after it.
void frmSystemMainPage::RunStartupReminders() {
    auto& g = G();
    modGlobals::IniGeneral& ini = g.gIniGeneral;
    // Only creates the window and leaves showing it to the caller, because the share reminder
    // needs its counts before it appears. RunCommand would show it straight away.
    auto modal = [](const QString& name) -> Form* {
        const PageFactory factory = Factories().value(name);
        return factory ? factory() : nullptr;
    };
    if (ini.TipsStatus)
        if (Form* tips = modal(QStringLiteral("frmSystemTips"))) tips->Show(vbModal);
    // The limit is strict: a backup of 30 days ago does not bring up the reminder yet.
    if (ini.BackupStatus && modWaitUtils::DaysSince(ini.BackupDate) > 30)
        if (Form* reminder = modal(QStringLiteral("frmSystemBackupReminder"))) reminder->Show(vbModal);
    if (ini.ShareReminder) {
        // Both flags are reset before the window is shown, so an answer left from an earlier run
        // cannot cause a deletion at the end of this pass.
        ini.KillPrintShares = false;
        ini.KillFileShares = false;
        short nPrint = 0, nFile = 0;
        modNet::CountShares(nPrint, nFile);
        if (nPrint > 0 || nFile > 0) {
            // The cast gives null when the factory returns nothing or a form of another class, and
            // then no window is shown.
            if (auto* shares = qobject_cast<frmSystemShareReminder*>(modal(QStringLiteral("frmSystemShareReminder")))) {
                // The counts go in before Show, since a modal Show does not return until the
                // window has closed.
                shares->SetNumFileShares(nFile);
                shares->SetNumPrintShares(nPrint);
                shares->Show(vbModal);
            }
        }
    }
    // Stands outside the reminder block: with ShareReminder off the flags are not reset, and
    // whatever they hold in the settings is carried out here without a window.
    if (ini.KillPrintShares || ini.KillFileShares) modNet::DeleteShares(ini.KillPrintShares, ini.KillFileShares);
}

// Sends the sense source a fixed series of codes: 5 and 0 first, then -2 to turn it off, or -1
// followed by the range code to set a range. True means the range code was sent; turning off, a
// message after -1, or an exception all give false, so false alone does not signal a failure.
// gHiSenseInUse is cleared here but not set, which is left to the caller.
bool frmSystemMainPage::okSetHiSense(int16_t rangeCode, bool bTurnOff) {
    // The source is reached through the server's sense-channel object;
    // without it the link is missing.
    auto call = [this](int16_t code, QString& msg) {
        // Each call starts with an empty message, so msg describes only the latest one. A missing
        // object produces a text instead of an exception.
        msg.clear();
        if (!mTestSenseCh) {
            msg = QStringLiteral("No USB communication link to High Current Sense Source");
            return;
        }
        mTestSenseCh->SetSenseParams(code, msg);
    };
    QString msg;
    try {
        // Covers a call made before Form_Activate has stored the object. Without a test manager it
        // stays null, and the lambda above reports the missing link.
        if (!mTestSenseCh && G().gTestMgr) mTestSenseCh = G().gTestMgr->TestSenseCh();
        call(5, msg);
        call(0, msg);
        if (bTurnOff) {
            call(-2, msg);
            G().gHiSenseInUse = false;
            return false;
        }
        call(-1, msg);
        // This is the only message that is looked at. Any text after -1 is shown to the user and
        // the range code is not sent.
        if (!msg.isEmpty()) {
            Desktop::MsgBox(msg, Desktop::vbOKOnly, QStringLiteral("Missing USB-Comm Link"));
            return false;
        }
        call(rangeCode, msg);
        return true;
    } catch (...) {
        // The flag is cleared even when turning off failed; otherwise each later activation of the
        // page would try again.
        if (bTurnOff) G().gHiSenseInUse = false;
        return false;
    }
}
