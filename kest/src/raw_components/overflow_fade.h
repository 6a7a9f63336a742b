#pragma once

#include <QGraphicsEffect>
#include <QPointer>

namespace kest {

class KestScrollPosition;

// Tells that a scrolling text goes on: the view's last `kHeight` pixels
// fade out while more lies below, its first ones while more lies above.
// The kit's scrollbar shows only while the view moves, so a cut text would
// otherwise look whole. Off (drawing nothing itself) while all of it shows.
class KestOverflowFade : public QGraphicsEffect {
  Q_OBJECT
public:
  static constexpr double kHeight = 24;

  // Installs itself on `view`, which `position` scrolls.
  KestOverflowFade(QWidget *view, KestScrollPosition *position);

  bool fadesTop() const;
  bool fadesBottom() const;

protected:
  void draw(QPainter *painter) override;

private:
  void follow();
  QPointer<KestScrollPosition> _position;
};

} // namespace kest
