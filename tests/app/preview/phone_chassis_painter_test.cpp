#include "app/preview/phone_chassis_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick::preview {
namespace {

QImage painted(const PhoneChassisPainter &chassis, QSize size) {
  QImage image(size + QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  chassis.paint(painter, QRectF(QPointF(40, 40), QSizeF(size)));
  return image;
}

// Shadows are kept once made; each is kept for its own size and darkness.
TEST(PhoneChassisPainterTest, APaintingAgainMatchesTheFirstOfTheSameSizeAndDarkness) {
  const PhoneChassisPainter light(false, false), dark(false, true);
  const QSize phone(195, 422), larger(292, 631);
  const QImage lightPhone = painted(light, phone);
  const QImage lightLarger = painted(light, larger);
  const QImage darkPhone = painted(dark, phone);
  EXPECT_EQ(painted(light, phone), lightPhone);
  EXPECT_EQ(painted(light, larger), lightLarger);
  EXPECT_EQ(painted(dark, phone), darkPhone);
  // Below the body, where only the shadow falls, darkness shows.
  const QPoint underneath(40 + phone.width() / 2, 40 + phone.height() + 8);
  EXPECT_LT(qGray(darkPhone.pixel(underneath)), qGray(lightPhone.pixel(underneath)));
  EXPECT_LT(qGray(lightPhone.pixel(underneath)), 255);
}

} // namespace
} // namespace tarnwick::preview
