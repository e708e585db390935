#include "ui/shell/modDialogParts.h"

#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modGlobals.h"

#include <QFileInfo>
#include <QLabel>

namespace modDialogParts {

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                 int height, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    Twips::Move(l, left, top, width, height);
    return l;
}

SonicClickButton* AddButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                            int width, int height) {
    auto* b = new SonicClickButton(name, caption, parent);
    Twips::Move(b, left, top, width, height);
    return b;
}

SonicClickButton* AddHelpButton(QWidget* parent, int left, int top) {
    SonicClickButton* b = AddButton(parent, QStringLiteral("cmdHelp"), QStringLiteral(" ?"), left, top, 375, 375);
    b->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    return b;
}

void ShowHelpTopic(short topic) {
    modGlobals::QuorvaneState& g = modGlobals::G();
    g.gHelpTopic = topic;
    const QString file = Folders::FindExisting(g.gHelpFile);
    if (!file.isEmpty() && QFileInfo(file).isFile()) Desktop::OpenDocument(file);
}

} // namespace modDialogParts
