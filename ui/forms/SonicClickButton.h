// The banner and dialog push button of the pages. Besides Enabled it carries
// the two look settings the pages write together with it: a tint brightness
// (20 enabled, 50 greyed) and a caption colour (&HFFFFFF white enabled,
// &H808080 grey greyed). The tint lightens the button face by that percentage
// of the way to white; the caption colour is the text colour.
#pragma once

#include <QColor>
#include <QPushButton>

class SonicClickButton : public QPushButton {
    Q_OBJECT
public:
    explicit SonicClickButton(const QString& name, const QString& caption = QString(), QWidget* parent = nullptr);

    // Enabled flag, tint brightness and caption colour in this order.
    void ToggleEnabled(bool enabled);

    int TintBright() const { return mTintBright; }
    void SetTintBright(int value);
    // Colour as a VB colour number (&HBBGGRR).
    int CaptionColor() const { return mCaptionColor; }
    void SetCaptionColor(int vbColor);
    QColor FaceColor() const { return mFace; }
    void SetFaceColor(const QColor& face);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

signals:
    void Click();

private:
    void ApplyLook();
    int mTintBright = 20;
    int mCaptionColor = 0xFFFFFF;
    QColor mFace{0x00, 0x40, 0x80};
};

// VB colour number (&HBBGGRR) to a colour and back.
QColor VbColor(int vbColor);
int VbColorOf(const QColor& color);
