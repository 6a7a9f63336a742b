#pragma once

#include <QColor>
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

} // namespace kest::test
