// What the set-up pages of the test areas share: reading, writing and
// clearing a setup through the server, the All/Recent setup lists, and the
// K-factor channel editor (a channel up-down with its slope and offset boxes
// and the "Copy to Ch #1" button). Each difference between the pages is a
// parameter: the test type, the setup fields, the recent-list length.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"
#include "ui/forms/ControlArray.h"

#include <QObject>
#include <QPointer>

class ComboBox;
class SonicClickButton;
class TextBox;
class UpDown;

namespace modSetupPage {

// The server's current setup of the test type (GetSetupData); Empty without a
// server.
Variant FetchSetup(TestTypes type);
// Reads the setup file named in setup(1) into setup; false (setup unchanged)
// when there is none.
bool ReadSetup(TestTypes type, Variant& setup);
// Stores the operating parameters (when an array) and hands a copy of the
// setup to the server, which writes the file named in setup(1).
void WriteSetup(TestTypes type, const Variant& setup, const Variant& opParams);
Variant ReadOpParams();

// An element of the setup array, Empty when the array or element is missing.
Variant Field(const Variant& setup, int index);
QString FieldText(const Variant& setup, int index);
void SetField(Variant& setup, int index, const Variant& value);

// Fills the setup-file list of the mode (0 All, 1 Recent with `recent`
// newest) with the current name selected.
void FillSetupList(int mode, const ControlArray<ComboBox>& combos, const QString& currentName, int recent = 5);

// A calibration table (1..8, 1..2) with every slope and offset 0.
Variant ZeroCalTable();
void ZeroCalTable(Variant& table);
// The text of a table entry ("0" for an empty one).
QString CalText(const Variant& table, int channel, int item);

// The K-factor editor of channels 1..8.
class ChannelEditor : public QObject {
    Q_OBJECT
public:
    ChannelEditor(UpDown* upDown, TextBox* channelBox, TextBox* slope, TextBox* offset, SonicClickButton* copyBtn,
                  QObject* parent = nullptr);
    // The working table and whether a setup is being loaded (edits are then
    // not stored and the shown channel resets to 1).
    Variant& Table() { return mTable; }
    void SetLoading(bool loading) { mLoading = loading; }
    bool Loading() const { return mLoading; }
    // Takes the table and shows channel 1, also when the up-down stands at 1.
    void Load(const Variant& table);
    // All slopes and offsets 0, channel 1 shown.
    void Clear();
    // The up-down's Change.
    void ChannelChanged();
    // Leaving the slope (item 1) or offset (item 2) box.
    void StoreBox(int item);
    // Copy to Ch #1 (asks first).
    void CopyToChannel1();
    // Where an empty table is loaded (the calibration table of a fresh setup).
    Variant ShownChannel() const { return mShown; }

private:
    void ShowChannel(int ch);
    void UpdateCopyButton(int ch);
    QPointer<UpDown> mUpDown;
    QPointer<TextBox> mChannelBox, mSlope, mOffset;
    QPointer<SonicClickButton> mCopy;
    Variant mTable;
    Variant mShown;
    bool mLoading = false;
};

}  // namespace modSetupPage
