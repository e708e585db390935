/*
 * Reads and writes widget geometry in twips by converting to and from whole pixels. Setters round
 * to the nearest pixel, so a value can read back changed: 100 twips become 7 pixels and read back
 * as 105.
 */
#include "ui/forms/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Twips {

int Left(const QWidget* w) { return FromPixels(w->x()); }
int Top(const QWidget* w) { return FromPixels(w->y()); }
int Width(const QWidget* w) { return FromPixels(w->width()); }
int Height(const QWidget* w) { return FromPixels(w->height()); }
void SetLeft(QWidget* w, int twips) { w->move(ToPixels(twips), w->y()); }
void SetTop(QWidget* w, int twips) { w->move(w->x(), ToPixels(twips)); }
void SetWidth(QWidget* w, int twips) { w->resize(std::max(0, ToPixels(twips)), w->height()); }
void SetHeight(QWidget* w, int twips) { w->resize(w->width(), std::max(0, ToPixels(twips))); }
void Move(QWidget* w, int left, int top, int width, int height) {
    w->move(ToPixels(left), ToPixels(top));
    // A negative width or height leaves that size as it is.
    if (width >= 0) SetWidth(w, width);
    if (height >= 0) SetHeight(w, height);
}
int ScreenWidth() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a primary screen the size is 0.
    return s ? FromPixels(s->geometry().width()) : 0;
}
int ScreenHeight() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? FromPixels(s->geometry().height()) : 0;
}

}  // namespace Twips
