#include "app/ui/preview/registration_code_toast.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using namespace std::chrono_literals;
using kest::test::KitHost;
using kest::test::ManualClock;

QPointF toastCentreOf(QWidget *widget, QWidget *host) {
  const QRect box = kest::KestWidget::boxGeometry(widget);
  return QPointF(widget->parentWidget()->mapTo(host, box.center()));
}

struct ToastFixture {
  ManualClock clock;
  KitHost host{buildLightTheme(), QSize(420, 120)};
  int dismissed = 0;
  RegistrationCodeToast *toast;
  kest::test::Pointer pointer{&host};

  ToastFixture() {
    test::prepareStudioHost(host);
    toast = new RegistrationCodeToast("482913", [this] { ++dismissed; }, &host);
    kest::KestWidget::placeBox(toast, QRect(QPoint(20, 30), toast->sizeHint()));
    host.show();
    ManualClock::flush();
  }
  void pressCopy() { pointer.click(toastCentreOf(toast->copyButton(), &host)); }
};

// One slot for both labels: "Copied" takes the place of "Copy" and the gap
// to the close button stays.
TEST(RegistrationCodeToastTest, CopyShowsCopiedForTwoSecondsFromTheLastPress) {
  ToastFixture f;
  EXPECT_EQ(f.toast->copyLabel()->props().text, "Copy");
  const QRect copySlot = kest::KestWidget::boxGeometry(f.toast->copyButton());
  f.pressCopy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "482913");
  EXPECT_EQ(f.toast->copyLabel()->props().text, "Copied");
  ManualClock::flush();
  EXPECT_EQ(kest::KestWidget::boxGeometry(f.toast->copyButton()), copySlot);
  // The wider label keeps inside its button, clear of its edge.
  const QRect label(f.toast->copyLabel()->mapTo(f.toast, QPoint()), f.toast->copyLabel()->size());
  EXPECT_LE(label.right(), copySlot.right() - 6);
  f.clock.advance(1500ms);
  f.pressCopy();
  f.clock.advance(1900ms);
  EXPECT_TRUE(f.toast->copied());
  f.clock.advance(150ms);
  EXPECT_FALSE(f.toast->copied());
  EXPECT_EQ(f.toast->copyLabel()->props().text, "Copy");
}

TEST(RegistrationCodeToastTest, ANewCodeBringsCopyBackAtOnce) {
  ToastFixture f;
  f.pressCopy();
  ASSERT_TRUE(f.toast->copied());
  f.toast->setCode("771204");
  EXPECT_FALSE(f.toast->copied());
  EXPECT_EQ(f.toast->copyLabel()->props().text, "Copy");
  EXPECT_EQ(f.toast->shownText(), "Verification code 771204");
  // The old timer is gone: copying again lasts its own 2 s.
  f.clock.advance(1000ms);
  f.pressCopy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "771204");
  f.clock.advance(1500ms);
  EXPECT_TRUE(f.toast->copied());
}

TEST(RegistrationCodeToastTest, CloseCallsDismissAndControlsAreNamed) {
  ToastFixture f;
  f.pointer.click(toastCentreOf(f.toast->dismissButton(), &f.host));
  EXPECT_EQ(f.dismissed, 1);
  EXPECT_FALSE(f.toast->dismissButton()->accessibleName().isEmpty());
  EXPECT_EQ(f.toast->codeLine()->accessibleName(), "Verification code 482913");
  QAccessibleInterface *access = QAccessible::queryAccessibleInterface(f.toast);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->role(), QAccessible::AlertMessage);
  EXPECT_EQ(access->text(QAccessible::Name), "Verification code 482913");
}

TEST(RegistrationCodeToastTest, StaysWithinItsWidthAndCutsTheCode) {
  ToastFixture f;
  f.toast->setCode(QString(60, QChar('9')));
  EXPECT_EQ(f.toast->sizeHint().width(), RegistrationCodeToast::kMaxWidth);
  kest::KestWidget::placeBox(f.toast, QRect(QPoint(20, 30), f.toast->sizeHint()));
  EXPECT_TRUE(f.toast->shownText().endsWith(QChar(0x2026)));
  EXPECT_TRUE(f.toast->shownText().startsWith("Verification code 99"));
}

// The two toasts of the shots, the second after Copy, placed once shown at
// their hints in the studio's fonts.
kest::test::Shots toastShots() {
  return kest::test::screenshots(
      "toast", QSize(420, 220),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        new RegistrationCodeToast("482913", {}, &host);
        new RegistrationCodeToast("771204", {}, &host);
      },
      [](KitHost &host) {
        const auto toasts = host.findChildren<RegistrationCodeToast *>(Qt::FindDirectChildrenOnly);
        toasts[1]->copy();
        for (int i : {0, 1})
          kest::KestWidget::placeBox(toasts[i], QRect(QPoint(20, 30 + 100 * i), toasts[i]->sizeHint()));
      },
      {buildLightTheme(), buildDarkTheme()});
}

// How much darker than the page's background a device pixel is.
int darkness(const QImage &image, QPoint pixel) {
  return image.pixelColor(image.width() - 1, pixel.y()).red() - image.pixelColor(pixel).red();
}

// Rows [top, bottom] of the device pixels at least half inked over the
// card in the first `width` logical pixels right of `left`, within the row
// band `band` (logical).
std::pair<int, int> inkRows(const QImage &image, double left, double width, std::pair<double, double> band) {
  const double ratio = image.devicePixelRatio();
  int top = image.height(), bottom = -1;
  for (int y = int(band.first * ratio); y < int(band.second * ratio); ++y)
    for (int x = int(left * ratio); x < int((left + width) * ratio); ++x)
      if (image.pixelColor(x, y).red() < 128) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return {top, bottom};
}

TEST(RegistrationCodeToastTest, Screenshots) {
  const kest::test::Shots shots = toastShots();
  // The border: white at 65 % over the card in dark, the border colour in light.
  const kest::Color lightBorder = lightColorScheme()->border();
  const QColor light = kest::test::probe(shots.at(kest::Brightness::light, 1), {20.5, 50});
  EXPECT_NEAR(light.red(), QColor::fromRgba(lightBorder.value()).red(), 6);
  const QColor card = QColor::fromRgba(darkColorScheme()->card().value());
  const QColor dark = kest::test::probe(shots.at(kest::Brightness::dark, 1), {20.5, 50});
  EXPECT_NEAR(dark.red(), int(card.red() * 0.35 + 255 * 0.65), 8);
}

TEST(RegistrationCodeToastTest, EachShadowFadesOutBeyondTheToast) {
  const kest::test::Shots shots = toastShots();
  for (double ratio : {1.0, 2.0}) {
    const QImage &image = shots.at(kest::Brightness::light, ratio);
    for (int toast : {0, 1}) {
      const int bottom = 30 + 100 * toast + 40; // below the box's bottom edge
      // Below the middle and near the end: black at 28 %, 6 down, blur 18.
      for (int x : {150, 320}) {
        const QPoint column(int(x * ratio), 0);
        std::vector<int> fall;
        for (int d = int(1 * ratio); d <= int(40 * ratio); ++d)
          fall.push_back(darkness(image, column + QPoint(0, int(bottom * ratio) + d)));
        const auto where = QStringLiteral("toast %1 at x %2, @%3x").arg(toast).arg(x).arg(ratio);
        EXPECT_GE(fall.front(), 25) << qPrintable(where);
        EXPECT_LE(fall.back(), 2) << qPrintable(where);
        for (std::size_t i = 1; i < fall.size(); ++i) {
          EXPECT_LE(fall[i], fall[i - 1] + 1) << qPrintable(where) << " step " << i;
          EXPECT_LE(fall[i - 1] - fall[i], 6) << qPrintable(where) << " step " << i << ": a hard edge";
        }
      }
    }
  }
}

TEST(RegistrationCodeToastTest, CopySitsOnTheCodeLine) {
  ToastFixture f;
  for (bool copied : {false, true}) {
    if (copied)
      f.toast->copy();
    kest::KestWidget::placeBox(f.toast, QRect(QPoint(20, 30), f.toast->sizeHint()));
    ManualClock::flush();
    const QImage image = f.host.render(2);
    EXPECT_EQ(f.toast->copyLabel()->resolvedStyle().fontSize, 13.0);
    // The "V" of the code line and the "C" of the label: cap height and baseline.
    const double line = f.toast->codeLine()->mapTo(&f.host, QPoint(0, 0)).x();
    const double label = f.toast->copyLabel()->mapTo(&f.host, QPoint(0, 0)).x();
    const auto v = inkRows(image, line, 6, {30, 70}), c = inkRows(image, label, 6, {30, 70});
    ASSERT_GE(v.second, 0);
    EXPECT_NEAR(c.second, v.second, 1) << (copied ? "Copied" : "Copy") << ": the baseline";
    EXPECT_NEAR(c.second - c.first, v.second - v.first, 1) << (copied ? "Copied" : "Copy") << ": the size";
  }
}

} // namespace
} // namespace tarnwick
