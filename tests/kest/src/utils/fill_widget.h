#pragma once

#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace kest::test {

// A plain widget filled with one colour, with a fixed size hint.
class FillWidget : public QWidget {
public:
  explicit FillWidget(QColor color = Qt::red, QSize hint = QSize(40, 20), QWidget *parent = nullptr)
      : QWidget(parent), _color(color), _hint(hint) {}
  QSize sizeHint() const override { return _hint; }
  void setHint(QSize hint) {
    _hint = hint;
    updateGeometry();
  }

protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _color); }

private:
  QColor _color;
  QSize _hint;
};

// A fill that counts the presses, releases and keys it gets.
class PressCounter : public FillWidget {
public:
  using FillWidget::FillWidget;
  int presses = 0;
  int releases = 0;
  int keys = 0;

protected:
  void mousePressEvent(QMouseEvent *) override { ++presses; }
  void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
  void keyPressEvent(QKeyEvent *) override { ++keys; }
};

} // namespace kest::test
