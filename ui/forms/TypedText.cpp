#include "ui/forms/TypedText.h"

#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>

namespace {
// The edit that turns a into b: the common start and end, not overlapping.
void CommonEnds(const QString& a, const QString& b, int& start, int& end) {
    const int n = int(std::min(a.size(), b.size()));
    start = 0;
    while (start < n && a.at(start) == b.at(start)) ++start;
    end = 0;
    while (end < n - start && a.at(a.size() - 1 - end) == b.at(b.size() - 1 - end)) ++end;
}
}  // namespace

TypedText::TypedText(QLineEdit* box) : QObject(box), mBox(box), mShown(box->text()) {
    connect(box, &QLineEdit::textEdited, this, [this](const QString& raw) { Edited(raw); });
    connect(box, &QLineEdit::textChanged, this, [this] { Changed(); });
    box->installEventFilter(this);
}

bool TypedText::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mBox) return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        // The focus handlers select (or not) once the focus has moved, before
        // the press that brought it reaches the box.
        mFocusClick = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        mWholeAtPress = false;
        break;
    case QEvent::MouseButtonPress:
        if (mFocusClick) mWholeAtPress = !mBox->text().isEmpty() && mBox->selectedText() == mBox->text();
        break;
    case QEvent::MouseButtonRelease:
        // A plain click (no text dragged over) keeps the whole selection.
        if (mFocusClick && mWholeAtPress && !mBox->hasSelectedText()) mBox->selectAll();
        mFocusClick = mWholeAtPress = false;
        break;
    case QEvent::FocusOut:
        mFocusClick = mWholeAtPress = false;
        break;
    default:
        break;
    }
    return false;
}

TypedText* TypedText::Of(const QWidget* box) {
    return box ? box->findChild<TypedText*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void TypedText::End() {
    mTyping = false;
    mShown = mBox->text();
}

void TypedText::SetFiltered(const QString& text, int caret) {
    mFiltering = true;
    mBox->setText(text);
    mFiltering = false;
    mBox->setCursorPosition(std::clamp(caret, 0, int(text.size())));
}

int TypedText::TypedIndex(int visible) const {
    int seen = 0;
    for (int i = 0; i < mTyped.size(); ++i) {
        if (mGone[i]) continue;
        if (seen == visible) return i;
        ++seen;
    }
    return int(mTyped.size());
}

void TypedText::Edited(const QString& raw) {
    if (!mTyping) {
        mTyping = true;
        mBefore = mShown;
        mTyped = mShown;
        mGone = QList<bool>(mTyped.size(), false);
    }
    int start = 0, end = 0;
    CommonEnds(mShown, raw, start, end);
    const int removed = int(mShown.size()) - start - end;
    if (removed > 0) {
        // A correction of what the box shows: what was taken out before is
        // no longer part of what the operator means.
        mTyped = raw;
        mGone = QList<bool>(mTyped.size(), false);
    } else {
        const QString added = raw.mid(start, raw.size() - start - end);
        const int at = TypedIndex(start);
        mTyped.insert(at, added);
        for (int i = 0; i < added.size(); ++i) mGone.insert(at, false);
    }
    mShown = raw;
}

void TypedText::Changed() {
    const QString text = mBox->text();
    if (text == mShown) return;
    if (mFiltering && mTyping) {
        int start = 0, end = 0;
        CommonEnds(mShown, text, start, end);
        const int removed = int(mShown.size()) - start - end;
        if (removed > 0 && start + end == text.size()) {
            for (int k = 0; k < removed; ++k) mGone[TypedIndex(start)] = true;
            mShown = text;
            return;
        }
    }
    // A text from code: whatever was typed is over.
    mTyping = false;
    mShown = text;
}
