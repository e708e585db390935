// A label of the pages that the operator can click: Click runs on a left
// button release inside an enabled label (a caption that stands for an
// option beside it selects that option).
#pragma once

#include <QLabel>

class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& name, const QString& caption = QString(), QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool mPressed = false;
};
