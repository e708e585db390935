#pragma once
// The banner the graph windows share: the dark bar across the top with the
// window's title and its Help, Back and Save buttons.
class QFrame;
class QLabel;
class QWidget;
class SonicClickButton;

struct GraphBanner {
  QFrame* ShapeBannerBar = nullptr;
  QLabel* LabelBanner = nullptr;
  SonicClickButton* HelpBtn = nullptr;
  SonicClickButton* BackBtn = nullptr;
  SonicClickButton* SaveBtn = nullptr;
};

GraphBanner AddGraphBanner(QWidget* window);
