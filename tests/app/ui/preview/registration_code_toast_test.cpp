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

namespace tarnwick::ui {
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

TEST(RegistrationCodeToastTest, CopyShowsCopiedForTwoSecondsFromTheLastPress) {
  ToastFixture f;
  EXPECT_EQ(f.toast->copyLabel()->props().text, "Copy");
  f.pressCopy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "482913");
  EXPECT_EQ(f.toast->copyLabel()->props().text, "Copied");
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

TEST(RegistrationCodeToastTest, Screenshots) {
  const kest::test::Shots shots = kest::test::screenshots(
      "toast", QSize(420, 200),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        new RegistrationCodeToast("482913", {}, &host);
        new RegistrationCodeToast("771204", {}, &host);
      },
      [](KitHost &host) {
        // Placed once shown, at their hints in the studio's fonts.
        const auto toasts = host.findChildren<RegistrationCodeToast *>(Qt::FindDirectChildrenOnly);
        toasts[1]->copy();
        kest::KestWidget::placeBox(toasts[0], QRect(QPoint(20, 30), toasts[0]->sizeHint()));
        kest::KestWidget::placeBox(toasts[1], QRect(QPoint(20, 130), toasts[1]->sizeHint()));
      },
      {buildLightTheme(), buildDarkTheme()});
  // The border: white at 65 % over the card in dark, the border colour in light.
  const kest::Color lightBorder = lightColorScheme()->border();
  const QColor light = kest::test::probe(shots.at(kest::Brightness::light, 1), {20.5, 50});
  EXPECT_NEAR(light.red(), QColor::fromRgba(lightBorder.value()).red(), 6);
  const QColor card = QColor::fromRgba(darkColorScheme()->card().value());
  const QColor dark = kest::test::probe(shots.at(kest::Brightness::dark, 1), {20.5, 50});
  EXPECT_NEAR(dark.red(), int(card.red() * 0.35 + 255 * 0.65), 8);
}

} // namespace
} // namespace tarnwick::ui
