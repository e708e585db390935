// What the operator has typed into a text box since the box last took a text
// from code: the text the box held when the typing began, and the typed text
// with every character a keystroke filter took out again (the box shows it
// without them). A text set from code ends the typing; so does End, once the
// typing has been judged.
//
// A box that selects its whole text as it takes the focus (the pages' habit,
// so that the number typed replaces the value) keeps that selection when the
// focus came with a click: the click's own press would otherwise put the
// caret where the mouse is.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

class TypedText : public QObject {
    Q_OBJECT
public:
    // Watches the box's edits; made before any other handler of the box.
    explicit TypedText(QLineEdit* box);
    // The record of a box (a TextBox or MaskEdBox), or null.
    static TypedText* Of(const QWidget* box);

    bool Typing() const { return mTyping; }
    QString Before() const { return mBefore; }
    QString Typed() const { return mTyped; }
    void End();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The box's text as a keystroke filter repairs it: the character taken
    // out stays in Typed.
    void SetFiltered(const QString& text, int caret);

private:
    void Edited(const QString& raw);
    void Changed();
    // The place in mTyped of the visible character `visible` (the end when
    // there is none).
    int TypedIndex(int visible) const;

    QLineEdit* mBox;
    bool mFocusClick = false;     // the focus came with a mouse press not yet released
    bool mWholeAtPress = false;   // the whole text was selected when it came
    bool mTyping = false;
    bool mFiltering = false;
    QString mBefore;
    QString mShown;
    QString mTyped;
    QList<bool> mGone;   // per character of mTyped: taken out by a filter
};
