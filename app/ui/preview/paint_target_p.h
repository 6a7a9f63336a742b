#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace tarnwick::ui {

// The ratio of the pixels a painter reaches: the window's, or an image's
// that the widget is rendered into.
inline double paintTargetRatio(const QPainter &painter) {
  const QPaintEngine *engine = painter.paintEngine();
  return engine && engine->paintDevice() ? engine->paintDevice()->devicePixelRatioF()
                                         : painter.device()->devicePixelRatioF();
}

} // namespace tarnwick::ui
