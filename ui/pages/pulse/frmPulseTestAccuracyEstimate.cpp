#include "ui/pages/pulse/frmPulseTestAccuracyEstimate.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/modPulsePages.h"

#include <QGroupBox>
#include <QLabel>

namespace {
frmPulseTestAccuracyEstimate* gInstance = nullptr;

bool Numeric(const Variant& v) {
    if (v.isEmpty() || v.isNull() || v.isArray()) return false;
    bool ok = false;
    try {
        VB::CStr(v).trimmed().toDouble(&ok);
    } catch (...) {
        return false;
    }
    return ok;
}
}  // namespace

frmPulseTestAccuracyEstimate& frmPulseTestAccuracyEstimate::Instance() {
    if (!gInstance) gInstance = new frmPulseTestAccuracyEstimate();
    return *gInstance;
}
bool frmPulseTestAccuracyEstimate::Exists() { return gInstance != nullptr; }

frmPulseTestAccuracyEstimate::frmPulseTestAccuracyEstimate(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestAccuracyEstimate"));
    SetCaption(QStringLiteral("Nominal Accuracy Estimate"));
    resize(420, 260);
    frameAccEstimates = new QGroupBox(QStringLiteral("Active Test"), this);
    frameAccEstimates->setObjectName(QStringLiteral("frameAccEstimates"));
    frameAccEstimates->setGeometry(16, 12, 388, 150);
    auto label = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, frameAccEstimates);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 26);
        return l;
    };
    LblValue = label("LblValue", QStringLiteral("Value"), 150, 24, 100);
    LblZ = label("LblZ", QStringLiteral("Z:"), 20, 60, 110);
    LabelValue = label("LabelValue", QString(), 150, 60, 120);
    LabelAveThetas = label("LabelAveThetas", QStringLiteral("°C/W"), 280, 60, 80);
    LblAccuracy = label("LblAccuracy", QStringLiteral("Accuracy"), 20, 100, 90);
    LblPlusMinus = label("LblPlusMinus", QStringLiteral("±"), 120, 100, 20);
    LabelAccuracy = label("LabelAccuracy", QString(), 150, 100, 120);
    LabelPercent = label("LabelPercent", QStringLiteral("%"), 280, 100, 40);
    SonicClickLeftBtn = new SonicClickButton(QStringLiteral("SonicClickLeftBtn"), QStringLiteral(" <"), this);
    SonicClickLeftBtn->setGeometry(16, 190, 60, 44);
    SonicClickRightBtn = new SonicClickButton(QStringLiteral("SonicClickRightBtn"), QStringLiteral(" >"), this);
    SonicClickRightBtn->setGeometry(84, 190, 60, 44);
    SonicClickOKBtn = new SonicClickButton(QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), this);
    SonicClickOKBtn->setGeometry(200, 190, 100, 44);
    SonicClickHelpBtn = new SonicClickButton(QStringLiteral("SonicClickHelpBtn"), QStringLiteral(" ?"), this);
    SonicClickHelpBtn->setGeometry(320, 190, 70, 44);
    connect(SonicClickLeftBtn, &SonicClickButton::Click, this, [this] { Left_Click(); });
    connect(SonicClickRightBtn, &SonicClickButton::Click, this, [this] { Right_Click(); });
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { Hide(); });
}

frmPulseTestAccuracyEstimate::~frmPulseTestAccuracyEstimate() {
    if (gInstance == this) gInstance = nullptr;
}

void frmPulseTestAccuracyEstimate::Form_Load() { SetKeyPreview(true); }

void frmPulseTestAccuracyEstimate::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode == 113) Hide();
    else if (KeyCode == 121) ShowNextActiveTest();
}

void frmPulseTestAccuracyEstimate::LoadTestTable() {
    mTable = {};
    if (mTestInfo.isEmpty()) return;
    const Variant t = modPulsePages::Elem(mTestInfo, kPPTestInfoData);
    if (!t.isArray() || t.array().dims() != 2) return;
    for (int i = 1; i <= std::min(8, t.array().UBound(1)); ++i) {
        try {
            TestRecord& r = mTable[size_t(i)];
            r.active = VB::CBool(modPulsePages::Elem2(t, i, 1));
            r.relay = VB::CInt(modPulsePages::Elem2(t, i, 2));
            r.channel = VB::CInt(modPulsePages::Elem2(t, i, 3));
            r.daCrit = VB::CBool(modPulsePages::Elem2(t, i, 4));
        } catch (...) {
        }
    }
}

void frmPulseTestAccuracyEstimate::SetFrameCaption() {
    frameAccEstimates->setTitle(QStringLiteral("Active Test ") + QString::number(mCurrTest) + QStringLiteral(": Channel ") +
                                QString::number(mChannel));
}

void frmPulseTestAccuracyEstimate::Setup(int16_t activeTest, const Variant& testInfo, bool running) {
    LabelValue->clear();
    LabelAccuracy->clear();
    mActiveCount = 0;
    mTestInfo = testInfo;
    mRunning = running;
    mCurrTest = 0;
    if (!testInfo.isEmpty()) {
        LoadTestTable();
        if (activeTest >= 1 && activeTest <= 8) {
            mCurrTest = activeTest;
            mChannel = mTable[size_t(activeTest)].channel;
            for (int i = 1; i <= 8; ++i)
                if (mTable[size_t(i)].active) ++mActiveCount;
            SetFrameCaption();
            UpdateData();
        }
    }
    EnableTestUI();
    mRefreshButtons = true;
}

int frmPulseTestAccuracyEstimate::PrevActiveTest() const {
    if (mActiveCount <= 1 || mCurrTest <= 1) return -1;
    for (int i = mCurrTest - 1; i >= 1; --i)
        if (mTable[size_t(i)].active) return i;
    return -1;
}

int frmPulseTestAccuracyEstimate::NextActiveTest() const {
    if (mActiveCount < 2 || mCurrTest >= 8) return -1;
    for (int i = mCurrTest + 1; i <= 8; ++i)
        if (mTable[size_t(i)].active) return i;
    return -1;
}

void frmPulseTestAccuracyEstimate::EnableTestUI() {
    const bool arrows = mActiveCount >= 2;
    SonicClickLeftBtn->setVisible(arrows);
    SonicClickRightBtn->setVisible(arrows);
    ToggleEnabled(SonicClickLeftBtn, PrevActiveTest() != -1);
    ToggleEnabled(SonicClickRightBtn, NextActiveTest() != -1);
    ToggleEnabled(SonicClickHelpBtn, !mRunning);
}

void frmPulseTestAccuracyEstimate::UpdateData() {
    if (mRefreshButtons) {
        mRefreshButtons = false;
        EnableTestUI();
    }
    if (mCurrTest < 1 || mCurrTest > 8) return;
    mChannel = mTable[size_t(mCurrTest)].channel;
    Variant result;
    if (frmPulseTestRun::Exists()) frmPulseTestRun::Instance().GetAccuracyEstimate(mCurrTest, mChannel, result);
    if (result.isEmpty() || !result.isArray()) {
        LabelValue->setText(QStringLiteral("-"));
        LabelAccuracy->setText(QStringLiteral("-"));
    } else {
        const Variant v = modPulsePages::Elem(result, 1), a = modPulsePages::Elem(result, 2);
        LabelValue->setText(Numeric(v) ? VB::CStr(v) : QStringLiteral("-"));
        LabelAccuracy->setText(Numeric(a) ? VB::Format(Variant(VB::CDbl(a) * 100.0), QStringLiteral("#0.00"))
                                          : QStringLiteral("-"));
    }
    SetFrameCaption();
}

void frmPulseTestAccuracyEstimate::SetCurrTest(int16_t test) {
    mCurrTest = test;
    frameAccEstimates->setTitle(QStringLiteral("Test ") + QString::number(test) + QStringLiteral(" starting..."));
    LabelValue->clear();
    LabelAccuracy->clear();
    ToggleEnabled(SonicClickRightBtn, false);
    ToggleEnabled(SonicClickLeftBtn, false);
    mRefreshButtons = true;
}

void frmPulseTestAccuracyEstimate::Left_Click() {
    const int p = PrevActiveTest();
    if (p == -1) return;
    ToggleEnabled(SonicClickRightBtn, true);
    mCurrTest = int16_t(p);
    ToggleEnabled(SonicClickLeftBtn, PrevActiveTest() != -1);
    UpdateData();
}

void frmPulseTestAccuracyEstimate::Right_Click() {
    const int n = NextActiveTest();
    if (n == -1) return;
    ToggleEnabled(SonicClickLeftBtn, true);
    mCurrTest = int16_t(n);
    ToggleEnabled(SonicClickRightBtn, NextActiveTest() != -1);
    UpdateData();
}

void frmPulseTestAccuracyEstimate::ShowNextActiveTest() {
    if (mActiveCount < 2) return;
    if (NextActiveTest() != -1) {
        Right_Click();
        return;
    }
    int first = -1;
    for (int i = 1; i <= 8 && first == -1; ++i)
        if (mTable[size_t(i)].active) first = i;
    if (first == -1) return;
    mCurrTest = int16_t(first);
    ToggleEnabled(SonicClickLeftBtn, false);
    ToggleEnabled(SonicClickRightBtn, true);
    UpdateData();
}
