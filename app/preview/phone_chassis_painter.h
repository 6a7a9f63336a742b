#pragma once

#include <QRectF>

class QPainter;

namespace tarnwick::preview {

// The phone body behind the page: shadows, side keys, a black body with a
// metal rim, a dark band and a near-black bezel.
class PhoneChassisPainter {
public:
  PhoneChassisPainter(bool landscape, bool dark) : _landscape(landscape), _dark(dark) {}

  bool landscape() const { return _landscape; }
  bool dark() const { return _dark; }

  // Paints the chassis filling `area` (the phone frame's box); without
  // `shadows` the body and keys alone.
  void paint(QPainter &painter, const QRectF &area, bool shadows = true) const;
  bool shouldRepaint(const PhoneChassisPainter &old) const {
    return old._landscape != _landscape || old._dark != _dark;
  }

private:
  bool _landscape;
  bool _dark;
};

} // namespace tarnwick::preview
