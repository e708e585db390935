/*
 * Turns a left press and release on the label into Click, with mPressed carrying the press from
 * one event to the next.
 */
#include "ui/forms/Label.h"

#include "ui/forms/FormHandlers.h"

#include <QMouseEvent>

Label::Label(const QString& name, const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setObjectName(name);
}

void Label::mousePressEvent(QMouseEvent* event) {
    mPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the label and released outside gives no Click.
    const bool click = mPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    mPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click && isEnabled()) FormHandlers::Run([&] { emit Click(); });
}
