/*
 * Lets the user choose a file name, a picture format, graphs and channels, and keeps the choices
 * for the caller to read. Activation rebuilds the check boxes and channel lists from the labels
 * and channel entries set beforehand and selects everything. OK validates the name, copies the
 * state of the controls into the result members and hides the dialog; Cancel only marks it
 * cancelled and hides it. An event filter on the lists tidies the current-row mark and handles
 * presses below the last item.
 */
#include "ui/graphing/frmGrResistSaveOptions.h"

#include "common/VBConv.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"

#include <QGroupBox>
#include <QListWidget>
#include <QMouseEvent>

frmGrResistSaveOptions& frmGrResistSaveOptions::Instance() {
  static frmGrResistSaveOptions* form = new frmGrResistSaveOptions();
  return *form;
}

frmGrResistSaveOptions::frmGrResistSaveOptions(QWidget* parent) : Form(parent) {
  setObjectName(QStringLiteral("frmGrResistSaveOptions"));
  resize(480, 400);
  m = AddSaveOptionsParts(this, QStringLiteral("SonicClickCancelBtn"), 10);
  auto* frame = new QGroupBox(QStringLiteral("Select Graphs"), this);
  frame->setObjectName(QStringLiteral("FrameSelectGraphs"));
  frame->setGeometry(10, 165, 300, 110);
  for (int i = 0; i < kBoxes; ++i) {
    mBoxes[i] = new CheckBox(QStringLiteral("chkBoxGrType"), QString(), frame);
    mBoxes[i]->setObjectName(QStringLiteral("chkBoxGrType_") + QString::number(i));
    mBoxes[i]->setGeometry(10, 22 + 26 * i, 200, 22);
  }
  const char* names[2] = {"lstBoxTjs", "lstBoxDeltaTjs"};
  const char* captions[2] = {"Select Tj Graphs", "Select Delta Tj Graphs"};
  for (int k = 0; k < 2; ++k) {
    auto* f = new QGroupBox(QString::fromLatin1(captions[k]), this);
    f->setGeometry(320, 10 + 130 * k, 150, 120);
    mLists[k] = new QListWidget(f);
    mLists[k]->setObjectName(QString::fromLatin1(names[k]));
    mLists[k]->setSelectionMode(QAbstractItemView::MultiSelection);
    mLists[k]->setGeometry(10, 22, 130, 88);
    // Mouse presses reach the viewport while focus changes reach the list itself, so the filter
    // has to watch both.
    mLists[k]->viewport()->installEventFilter(this);
    mLists[k]->installEventFilter(this);
  }
  mClearAll = new SonicClickButton(QStringLiteral("SonicClickClearAllBtn"), QStringLiteral("Clear All"), frame);
  mClearAll->setGeometry(215, 22, 80, 26);
  mSelectAll = new SonicClickButton(QStringLiteral("SonicClickSelectAllBtn"), QStringLiteral("Select All"), frame);
  mSelectAll->setGeometry(215, 54, 80, 26);
  m.OK->setGeometry(120, 350, 90, 30);
  m.Cancel->setGeometry(250, 350, 90, 30);
  connect(m.OK, &SonicClickButton::Click, this, [this] { OK_Click(); });
  connect(m.Cancel, &SonicClickButton::Click, this, [this] {
    // Name, format and background choice keep their last accepted values; the selection lists were
    // already set to false or emptied by Form_Activate.
    mCanceled = true;
    Hide();
  });
  connect(mClearAll, &SonicClickButton::Click, this, [this] { ClearAll(); });
  connect(mSelectAll, &SonicClickButton::Click, this, [this] { SelectAll(); });
}

void frmGrResistSaveOptions::Form_Activate() {
  // All boxes are hidden first, so those without a label in this showing do not linger from an
  // earlier one.
  for (CheckBox* b : mBoxes) b->setVisible(false);
  mBoxCount = 0;
  mGraphSelects.clear();
  mClearAll->setVisible(false);
  mSelectAll->setVisible(false);
  if (mLabels) {
    // Labels beyond the three boxes are ignored.
    mBoxCount = std::min<int>(int(mLabels->size()), kBoxes);
    for (int i = 0; i < mBoxCount; ++i) {
      mBoxes[i]->SetCaption(mLabels->at(i));
      mBoxes[i]->setVisible(true);
    }
    // One element more than there are boxes, because box i reports at i + 1: two boxes need three
    // elements.
    mGraphSelects.assign(size_t(mBoxCount) + 1, false);
    mClearAll->setVisible(mBoxCount >= 2);
    mSelectAll->setVisible(mBoxCount >= 2);
  }
  for (QListWidget* l : mLists) {
    l->setEnabled(mTjSelects.has_value());
    l->clear();
  }
  if (mTjSelects) {
    const std::vector<Variant>& t = *mTjSelects;
    for (size_t i = 1; i < t.size(); ++i) {
      const Variant& v = t[i];
      bool offered = false;
      // CDbl throws for a value that is no number; such a channel is simply not offered.
      try {
        offered = !v.isEmpty() && VB::CDbl(v) != 0;
      } catch (const std::exception&) {
        offered = false;
      }
      if (!offered) continue;
      for (QListWidget* l : mLists) {
        auto* item = new QListWidgetItem(QStringLiteral("Ch. ") + QString::number(i), l);
        // The row does not give the channel once entries are left out. With channels 1 and 3
        // offered, row 1 holds channel 3, so OK_Click reads the number from here.
        item->setData(Qt::UserRole, int(i));
        item->setSelected(true);
      }
    }
    // Indexed by channel number, with at least element 0 present even when the entry list is
    // empty.
    mTjOut.assign(t.empty() ? 1 : t.size(), false);
    mDeltaTjOut.assign(t.empty() ? 1 : t.size(), false);
  }
  // Selects JPEG again, whatever format was accepted last time.
  ResetSaveOptionsParts(m, mFileName);
  SelectAll();
  m.txtBoxFileName->setFocus();
}

void frmGrResistSaveOptions::SelectAll() {
  for (int i = 0; i < mBoxCount; ++i) mBoxes[i]->SetValue(1);
  for (QListWidget* l : mLists) {
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(true);
    // Drops the current-row mark; NoUpdate keeps the selection just made from changing with it.
    l->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
  }
}

void frmGrResistSaveOptions::ClearAll() {
  for (int i = 0; i < mBoxCount; ++i) mBoxes[i]->SetValue(0);
  for (QListWidget* l : mLists) {
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(false);
    l->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
  }
}

void frmGrResistSaveOptions::OK_Click() {
  QString name;
  // A refused name returns before any result is stored and leaves the dialog open for another try.
  if (!AcceptSaveFileName(m.txtBoxFileName->Text(), name)) return;
  mFileName = name;
  mGraphSelects.assign(size_t(mBoxCount) + 1, false);
  for (int i = 0; i < mBoxCount; ++i) mGraphSelects[size_t(i) + 1] = mBoxes[i]->Value() == 1;
  // Without channel choices given, no channel graph is chosen.
  const size_t n = mTjSelects ? std::max<size_t>(mTjSelects->size(), 1) : 1;
  mTjOut.assign(n, false);
  mDeltaTjOut.assign(n, false);
  std::vector<bool>* outs[2] = {&mTjOut, &mDeltaTjOut};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < mLists[k]->count(); ++i) {
      const int ch = mLists[k]->item(i)->data(Qt::UserRole).toInt();
      // Channels that were not offered have no item and stay false; the bounds test keeps the
      // stored number inside the result.
      if (ch >= 0 && size_t(ch) < outs[k]->size()) (*outs[k])[size_t(ch)] = mLists[k]->item(i)->isSelected();
    }
  mImgType = SelectedImageType(m, mImgType);
  mUseNegImage = m.chkBoxNegativeImage->Value() == 1;
  // The dialog object is reused, so a Cancel from an earlier showing would otherwise still be
  // reported.
  mCanceled = false;
  Hide();
}

bool frmGrResistSaveOptions::eventFilter(QObject* watched, QEvent* event) {
  for (QListWidget* l : mLists) {
    // The event is not consumed, so the list still does its own focus handling.
    if (watched == l && event->type() == QEvent::FocusOut) l->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
    if (watched == l->viewport() && event->type() == QEvent::MouseButtonPress && l->count() > 0 && l->count() < 4) {
      // Four rows show; a press below the last item toggles the current one.
      const auto* e = static_cast<QMouseEvent*>(event);
      // With a viewport 88 high a row counts as 22, so for two items a press at y = 50 lies below
      // 44 and toggles.
      const double row = l->viewport()->height() / 4.0;
      if (e->position().y() > l->count() * row) {
        // With no current item the first one is taken, which exists because the count was tested
        // above.
        QListWidgetItem* item = l->currentItem() ? l->currentItem() : l->item(0);
        l->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        item->setSelected(!item->isSelected());
        // Consumed, so the list does not act on the same press as well.
        return true;
      }
    }
  }
  return Form::eventFilter(watched, event);
}
