/*
 * Keeps three look values (tint, caption colour, face colour) and turns them into one style sheet.
 * A setter stores its value and calls ApplyLook, which rebuilds the whole sheet from all three.
 * Qt's clicked signal is passed on as Click through FormHandlers::Run.
 */
#include "ui/forms/SonicClickButton.h"

#include "ui/forms/FormHandlers.h"

// Red is the low byte: the default face (0, 0x40, 0x80) is 0x804000 as a number.
QColor VbColor(int vbColor) { return QColor(vbColor & 0xFF, (vbColor >> 8) & 0xFF, (vbColor >> 16) & 0xFF); }
int VbColorOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

SonicClickButton::SonicClickButton(const QString& name, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, [this] { FormHandlers::Run([&] { emit Click(); }); });
    ApplyLook();
}

void SonicClickButton::ToggleEnabled(bool enabled) {
    setEnabled(enabled);
    SetTintBright(enabled ? 20 : 50);
    SetCaptionColor(enabled ? 0xFFFFFF : 0x808080);
}

void SonicClickButton::SetTintBright(int value) {
    mTintBright = value;
    ApplyLook();
}

void SonicClickButton::SetCaptionColor(int vbColor) {
    mCaptionColor = vbColor;
    ApplyLook();
}

void SonicClickButton::SetFaceColor(const QColor& face) {
    mFace = face;
    ApplyLook();
}

void SonicClickButton::ApplyLook() {
    const int t = std::clamp(mTintBright, 0, 100);
    // Integer mix towards 255: at tint 20 a channel of 64 becomes 64 + 191 * 20 / 100 = 102.
    auto mix = [t](int c) { return c + (255 - c) * t / 100; };
    const QColor face(mix(mFace.red()), mix(mFace.green()), mix(mFace.blue()));
    const QColor text = VbColor(mCaptionColor);
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; padding: 2px 6px; }")
                      .arg(face.name(), text.name(), face.darker(150).name()));
}
