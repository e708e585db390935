// Page coordinates in twips (1/1440 inch), as the pages were laid out: 15
// twips to a pixel at the screen's 96 dots per inch.
#pragma once

class QWidget;

namespace Twips {
constexpr int kPerPixel = 15;
inline int ToPixels(int twips) { return (twips + (twips >= 0 ? kPerPixel / 2 : -kPerPixel / 2)) / kPerPixel; }
inline int FromPixels(int pixels) { return pixels * kPerPixel; }
int Left(const QWidget* w);
int Top(const QWidget* w);
int Width(const QWidget* w);
int Height(const QWidget* w);
void SetLeft(QWidget* w, int twips);
void SetTop(QWidget* w, int twips);
void SetWidth(QWidget* w, int twips);
void SetHeight(QWidget* w, int twips);
void Move(QWidget* w, int left, int top, int width = -1, int height = -1);
// Screen size in twips.
int ScreenWidth();
int ScreenHeight();
}
