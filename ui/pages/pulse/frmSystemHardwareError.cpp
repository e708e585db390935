/*
 * Builds the fixed-text warning window for a switch box that was not found, as one shared object
 * that Instance() makes on its first call and the OK button unloads; Exists() answers without
 * creating it.
 */
#include "ui/pages/pulse/frmSystemHardwareError.h"

#include "ui/forms/SonicClickButton.h"

#include <QLabel>

namespace {
frmSystemHardwareError* gInstance = nullptr;
}

frmSystemHardwareError& frmSystemHardwareError::Instance() {
    if (!gInstance) gInstance = new frmSystemHardwareError();
    return *gInstance;
}
bool frmSystemHardwareError::Exists() { return gInstance != nullptr; }

frmSystemHardwareError::frmSystemHardwareError(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemHardwareError"));
    SetCaption(QStringLiteral("Hardware Error"));
    resize(460, 170);
    LabelError = new QLabel(
        QStringLiteral("The Switch Box Interface was Not Found! Please check Power and USB connections and try again..."), this);
    LabelError->setObjectName(QStringLiteral("LabelError"));
    LabelError->setGeometry(16, 16, 428, 80);
    LabelError->setWordWrap(true);
    LabelError->setAlignment(Qt::AlignCenter);
    QFont f = LabelError->font();
    f.setPointSize(11);
    f.setBold(true);
    LabelError->setFont(f);
    SonicClickOKBtn = new SonicClickButton(QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), this);
    SonicClickOKBtn->setGeometry(180, 112, 100, 40);
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { Unload(); });
}

frmSystemHardwareError::~frmSystemHardwareError() {
    // Only the shared object clears the pointer, so destroying a window made directly through the
    // public constructor leaves Instance() intact. Once cleared, the next Instance() call builds a
    // new window.
    if (gInstance == this) gInstance = nullptr;
}
