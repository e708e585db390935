#include "ui/pages/common/modSetupPage.h"

#include "common/VBConv.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modGlobals.h"

using modGlobals::G;

namespace modSetupPage {

Variant FetchSetup(TestTypes type) {
    Variant info;
    if (!G().gTestMgr) return info;
    TestTypes t = type;
    G().gTestMgr->System()->GetSetupData(t, info);
    return info;
}

bool ReadSetup(TestTypes type, Variant& setup) {
    if (!G().gTestMgr) return false;
    bool ok = false;
    G().gTestMgr->System()->ReadSetupFile(type, setup, ok);
    return ok;
}

void WriteSetup(TestTypes type, const Variant& setup, const Variant& opParams) {
    if (!G().gTestMgr) return;
    auto sys = G().gTestMgr->System();
    if (opParams.isArray()) {
        Variant p = opParams;
        sys->let_OpParams(p);
    }
    Variant copy = setup;
    sys->WriteSetupFile(type, copy);
}

Variant ReadOpParams() {
    if (!G().gTestMgr) return Variant();
    return G().gTestMgr->System()->OpParams();
}

Variant Field(const Variant& setup, int index) {
    if (!setup.isArray()) return Variant();
    const VBArray& a = setup.array();
    if (a.dims() != 1 || index < a.LBound() || index > a.UBound()) return Variant();
    return a.get(index);
}

QString FieldText(const Variant& setup, int index) {
    const Variant v = Field(setup, index);
    if (v.isEmpty() || v.isNull() || v.isArray()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

void SetField(Variant& setup, int index, const Variant& value) {
    if (!setup.isArray()) {
        setup = Variant(VBArray::Variants(0, 31));
    }
    VBArray& a = setup.array();
    if (index < a.LBound() || index > a.UBound()) return;
    a.set(index, value);
}

void FillSetupList(int mode, const ControlArray<ComboBox>& combos, const QString& currentName, int recent) {
    modFileLists::FillFileList(mode, combos, QString(), currentName, modFileLists::kSetupSuffix, int16_t(recent));
}

Variant ZeroCalTable() {
    VBArray t(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        t.set(ch, 1, Variant(0.0f));
        t.set(ch, 2, Variant(0.0f));
    }
    return Variant(t);
}

void ZeroCalTable(Variant& table) {
    if (!table.isArray() || table.array().dims() != 2) {
        table = ZeroCalTable();
        return;
    }
    VBArray& t = table.array();
    for (int ch = t.LBound(1); ch <= t.UBound(1); ++ch) {
        t.set(ch, 1, Variant(0.0f));
        t.set(ch, 2, Variant(0.0f));
    }
}

QString CalText(const Variant& table, int channel, int item) {
    if (!table.isArray()) return QStringLiteral("0");
    const VBArray& t = table.array();
    if (t.dims() != 2 || channel < t.LBound(1) || channel > t.UBound(1) || item < t.LBound(2) || item > t.UBound(2))
        return QStringLiteral("0");
    const Variant v = t.get(channel, item);
    if (v.isEmpty() || v.isNull()) return QStringLiteral("0");
    try {
        return VB::CStr(v);
    } catch (...) {
        return QStringLiteral("0");
    }
}

namespace {
void SetCal(Variant& table, int channel, int item, const Variant& value) {
    if (!table.isArray()) table = ZeroCalTable();
    VBArray& t = table.array();
    if (t.dims() != 2 || channel < t.LBound(1) || channel > t.UBound(1)) return;
    t.set(channel, item, value);
}
// An empty entry differs from "0" in the copy-button rule.
QString RawText(const Variant& table, int channel, int item) {
    if (!table.isArray()) return QString();
    const VBArray& t = table.array();
    if (t.dims() != 2 || channel < t.LBound(1) || channel > t.UBound(1)) return QString();
    const Variant v = t.get(channel, item);
    if (v.isEmpty() || v.isNull()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}
}  // namespace

ChannelEditor::ChannelEditor(UpDown* upDown, TextBox* channelBox, TextBox* slope, TextBox* offset,
                             SonicClickButton* copyBtn, QObject* parent)
    : QObject(parent), mUpDown(upDown), mChannelBox(channelBox), mSlope(slope), mOffset(offset), mCopy(copyBtn) {
    mTable = ZeroCalTable();
}

void ChannelEditor::ShowChannel(int ch) {
    mSlope->SetText(CalText(mTable, ch, 1));
    mOffset->SetText(CalText(mTable, ch, 2));
}

void ChannelEditor::UpdateCopyButton(int ch) {
    const bool show = ch >= 2 && RawText(mTable, 1, 1) == QLatin1String("0") && RawText(mTable, 1, 2) == QLatin1String("0") &&
                      RawText(mTable, ch, 1) != QLatin1String("0") && RawText(mTable, ch, 2) != QLatin1String("0");
    if (show) mCopy->SetCaption(QStringLiteral("Copy Ch. ") + QString::number(ch) + QStringLiteral(" Slope & Offset to Ch. 1"));
    mCopy->setVisible(show);
}

void ChannelEditor::Load(const Variant& table) {
    const bool was = mLoading;
    mLoading = true;
    mTable = table.isArray() && table.array().dims() == 2 ? table : ZeroCalTable();
    mUpDown->SetValue(1);
    mShown = Variant(1);
    ShowChannel(1);
    UpdateCopyButton(1);
    mLoading = was;
}

void ChannelEditor::Clear() {
    ZeroCalTable(mTable);
    const bool was = mLoading;
    mLoading = true;
    mUpDown->SetValue(mUpDown->Min());
    mShown = Variant(1);
    mSlope->SetText(QStringLiteral("0"));
    mOffset->SetText(QStringLiteral("0"));
    UpdateCopyButton(1);
    mLoading = was;
}

void ChannelEditor::ChannelChanged() {
    const int newCh = mUpDown->Value();
    if (mShown.isEmpty() || mLoading) mShown = Variant(1);
    UpdateCopyButton(newCh);
    if (!mLoading) {
        const int shown = VB::CInt(mShown);
        if (shown != newCh && shown >= mUpDown->Min() && shown <= mUpDown->Max()) {
            SetCal(mTable, shown, 1, Variant(mSlope->Text()));
            SetCal(mTable, shown, 2, Variant(mOffset->Text()));
            mShown = Variant(newCh);
        }
    }
    ShowChannel(newCh);
}

void ChannelEditor::StoreBox(int item) {
    if (mLoading) return;
    // The channel box may hold anything the operator typed: only 1..8 store.
    const double ch = VB::Val(mChannelBox->Text());
    if (ch < 1 || ch > 8 || ch != int(ch)) return;
    TextBox* box = item == 1 ? mSlope : mOffset;
    const QString t = box->Text().trimmed();
    // A lone "-" or "." passes the input filter; it stores as 0.
    const auto n = VB::ParseNumber(t);
    SetCal(mTable, int(ch), item, Variant(float(n ? *n : 0.0)));
}

void ChannelEditor::CopyToChannel1() {
    if (RawText(mTable, 1, 1) != QLatin1String("0") || RawText(mTable, 1, 2) != QLatin1String("0")) return;
    const int ch = int(VB::Val(mChannelBox->Text()));
    if (ch < 1 || ch > 8) return;
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to copy the Slope and Offset from Ch. ") + QString::number(ch) +
                            QStringLiteral(" to Ch. 1?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return;
    const VBArray& t = mTable.array();
    const Variant s = t.get(ch, 1), o = t.get(ch, 2);
    SetCal(mTable, 1, 1, s);
    SetCal(mTable, 1, 2, o);
    mCopy->setVisible(false);
}

}  // namespace modSetupPage
