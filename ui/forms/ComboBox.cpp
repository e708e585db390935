/*
 * Turns Qt's index and edit signals into Click and Change, each raised inside FormHandlers::Run.
 * While mSilent is set, index changes raise no Click, so code that fills, clears or retypes the
 * box must set it first and drop it afterwards.
 */
#include "ui/forms/ComboBox.h"

#include "ui/forms/FormHandlers.h"

#include <QLineEdit>

ComboBox::ComboBox(const QString& name, int style, QWidget* parent) : QComboBox(parent), mStyle(style) {
    setObjectName(name);
    setEditable(style != vbComboDropdownList);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!mSilent) FormHandlers::Run([&] { emit Click(); });
    });
    if (lineEdit()) connect(lineEdit(), &QLineEdit::textEdited, this, [this] { FormHandlers::Run([&] { emit Change(); }); });
}

void ComboBox::AddItem(const QString& item, int index) {
    const bool wasEmpty = count() == 0;
    mSilent = true;
    mNewIndex = index < 0 || index > count() ? count() : index;
    const QString edit = isEditable() ? currentText() : QString();
    insertItem(mNewIndex, item);
    // Qt selects the first entry put into an empty box and copies it into the edit line, so undo
    // both.
    if (wasEmpty) {
        setCurrentIndex(-1);
        if (isEditable()) setEditText(edit);
    }
    mSilent = false;
}

void ComboBox::RemoveItem(int index) { removeItem(index); }

void ComboBox::Clear() {
    mSilent = true;
    clear();
    mSilent = false;
}

void ComboBox::SetListIndex(int index) {
    if (index < -1 || index >= count() || index == currentIndex()) return;
    setCurrentIndex(index);
}

void ComboBox::SetText(const QString& text) {
    if (!isEditable()) {
        const int i = findText(text, Qt::MatchFixedString);
        if (i >= 0) SetListIndex(i);
        return;
    }
    if (text == currentText()) return;
    // The match ignores case: "abc" selects "ABC", then setEditText keeps "abc" showing. Setting
    // text by code emits no textEdited, hence the Change below.
    const int i = findText(text, Qt::MatchFixedString);
    mSilent = true;
    setCurrentIndex(i);
    setEditText(text);
    mSilent = false;
    FormHandlers::Run([&] { emit Change(); });
}
