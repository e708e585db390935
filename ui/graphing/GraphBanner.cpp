/*
 * Builds the banner's widgets on the given window and hands back pointers to them. The bar is a
 * child of the window and the label a child of the bar, so Qt deletes both with the window and the
 * returned struct owns nothing.
 */
#include "ui/graphing/GraphBanner.h"

#include "ui/forms/SonicClickButton.h"

#include <QFrame>
#include <QLabel>

GraphBanner AddGraphBanner(QWidget* window) {
  GraphBanner b;
  b.ShapeBannerBar = new QFrame(window);
  b.ShapeBannerBar->setObjectName(QStringLiteral("ShapeBannerBar"));
  // The width is read once, at the time of the call.
  b.ShapeBannerBar->setGeometry(0, 0, window->width(), 48);
  // A style sheet without a selector reaches the child widgets too, so the label shares this
  // background.
  b.ShapeBannerBar->setStyleSheet(QStringLiteral("background-color: #004080;"));
  b.LabelBanner = new QLabel(b.ShapeBannerBar);
  b.LabelBanner->setObjectName(QStringLiteral("LabelBanner"));
  b.LabelBanner->setGeometry(10, 8, 600, 32);
  b.LabelBanner->setStyleSheet(QStringLiteral("color: white; font-size: 16pt;"));
  b.HelpBtn = new SonicClickButton(QStringLiteral("SonicClickHelpBtn"), QStringLiteral("Help"), b.ShapeBannerBar);
  b.BackBtn = new SonicClickButton(QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("Back"), b.ShapeBannerBar);
  b.SaveBtn = new SonicClickButton(QStringLiteral("SonicClickSaveBtn"), QStringLiteral("Save"), b.ShapeBannerBar);
  return b;
}
