/*
 * Checks the pieces app dialogs are built from: the body's padding, the field label's style,
 * showAppDialog() with its answer, and nothingPushedOver(). The plain tests put widgets straight
 * into a KitHost, while AppDialogTest runs a whole app with a navigator, since its dialogs are
 * routes pushed over home. There the clock is moved by hand past the transitions, and the answer
 * settles once the dialog is dismissed or popped.
 */
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/field_label.h"
#include "app/widgets/nothing_pushed.h"

#include "app/theme/app_theme.h"
#include "app/widgets/command_block.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/theme/components/dialog.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/src/app/app_fixture.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using namespace std::chrono_literals;
using kest::test::KitHost;

// Changes just the alert dialog's gap in a copy, so a difference between two of these themes can
// come only from that value.
kest::KestThemeData::Ptr withAlertGap(double gap) {
  const kest::KestThemeData::Ptr theme = buildLightTheme();
  return theme->copyWith({.alertDialogTheme = theme->alertDialogTheme()->copyWith({.gap = gap})});
}

TEST(DialogBodyTest, MakesTheDistanceToTheActionsSixteenForTheAlertGap) {
  const struct {
    double gap;
    double padding;
    int emptyHeight;
  } cases[] = {{0, 16, 16}, {4, 12, 8}, {8, 8, 0}, {10, 6, 0}};
  // The padding is 16 less the gap. An empty body is 16 less twice the gap, as a gap falls on
  // either side of it, and stops at zero: a gap of 4 gives 16 - 8 = 8, a gap of 10 would give -4
  // and gives 0.
  for (const auto &c : cases) {
    KitHost host(withAlertGap(c.gap));
    auto *withChild = new DialogBody(new kest::KestText({.text = "Body"}), &host);
    auto *empty = new DialogBody(nullptr, &host);
    EXPECT_EQ(withChild->childPadding(), QMarginsF(0, 0, 0, c.padding)) << c.gap;
    EXPECT_EQ(withChild->sizeHint().height(), withChild->child()->sizeHint().height() + int(c.padding))
        << c.gap;
    EXPECT_EQ(empty->sizeHint(), QSize(0, c.emptyHeight)) << c.gap;
  }
  // A theme change pads it again.
  KitHost host(withAlertGap(4));
  auto *body = new DialogBody(new kest::KestText({.text = "Body"}), &host);
  auto *empty = new DialogBody(nullptr, &host);
  host.theme()->setData(withAlertGap(10));
  EXPECT_EQ(body->childPadding().bottom(), 6);
  EXPECT_EQ(empty->sizeHint().height(), 0);
  // So does losing its child.
  host.theme()->setData(withAlertGap(4));
  body->setChild(nullptr);
  EXPECT_EQ(body->sizeHint(), QSize(0, 8));
}

TEST(FieldLabelTest, IsTheSmallStyleMadeSemibold) {
  KitHost host(buildLightTheme());
  auto *label = new FieldLabel("Project name", &host);
  const kest::TextStyle small = host.theme()->data()->textTheme()->small();
  EXPECT_EQ(label->props().style, semibold(small));
  EXPECT_EQ(label->resolvedStyle().fontWeight, semibold(small).fontWeight);
  // Guards the check above, which would prove nothing if the small style were already semibold.
  EXPECT_NE(label->resolvedStyle().fontWeight, small.fontWeight);
  EXPECT_EQ(label->resolvedStyle().fontSize, small.fontSize);
  EXPECT_EQ(label->props().text, "Project name");
}

class AppDialogTest : public kest::test::AppTest {
protected:
  void SetUp() override {
    home = new QWidget;
    makeApp({.theme = buildLightTheme(), .darkTheme = buildDarkTheme(),
             .themeMode = kest::ThemeMode::light, .navigatorKey = &key, .home = home});
  }
  // Opens an alert dialog over home and moves the clock on by 400 ms, so its entrance has time to
  // run before the caller taps. The answer stays unsettled until the dialog closes.
  OneShot<std::optional<int>> open(std::optional<double> blur = {}, bool dismissible = true) {
    auto answer = showAppDialog<int>(
        home,
        [](QWidget *context) {
          auto *dialog = new kest::KestDialog({.variant = kest::KestDialogVariant::alert}, context);
          dialog->setTitle(new kest::KestText({.text = "Open project"}));
          dialog->setChild(new DialogBody(new FieldLabel("Folder")));
          return dialog;
        },
        blur, dismissible);
    clock.advance(400ms);
    return answer;
  }

  kest::KestNavigatorKey key;
  QWidget *home = nullptr;
};

TEST_F(AppDialogTest, ByDefaultABarrierTapClosesItAndNotWhenUndismissible) {
  kest::test::Pointer pointer(window.get());
  auto answer = open();
  // The point is near the window's corner, outside the dialog, so the click lands on the barrier.
  // A dismissal carries no value, hence nullopt.
  pointer.click({10, 10});
  ASSERT_TRUE(answer.settled());
  EXPECT_EQ(answer.value(), std::nullopt);
  clock.advance(400ms);

  auto kept = open(0.0, false);
  pointer.click({10, 10});
  EXPECT_FALSE(kept.settled());
  // Popping with 3 shows that the dialog was still the top route after the ignored tap, and that
  // its value reaches the caller.
  kest::KestNavigator::of(home)->pop(3);
  ASSERT_TRUE(kept.settled());
  EXPECT_EQ(kept.value(), std::optional<int>(3));
}

TEST_F(AppDialogTest, NothingIsPushedUntilADialogCoversTheFirstRoute) {
  kest::KestNavigatorKey unattached;
  // No key at all, or a key without a navigator, counts as nothing pushed, so a caller can ask
  // before a navigator exists.
  EXPECT_TRUE(nothingPushedOver(nullptr));
  EXPECT_TRUE(nothingPushedOver(&unattached));
  ASSERT_TRUE(key.currentState());
  EXPECT_TRUE(nothingPushedOver(&key));
  auto answer = open();
  EXPECT_FALSE(nothingPushedOver(&key));
  key.currentState()->pop();
  // The route's exit gets time to finish before the key is asked again.
  clock.advance(400ms);
  EXPECT_TRUE(nothingPushedOver(&key));
}

TEST(DialogFrameTest, Screenshots) {
  kest::test::screenshots(
      "dialog", QSize(700, 300),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        auto *dialog = new kest::KestDialog({}, &host);
        dialog->setGeometry(host.rect());
        dialog->setTitle(new kest::KestText({.text = "Install Git"}));
        dialog->setDescription(
            new kest::KestText({.text = "Run this command in a terminal, then check again."}));
        auto *column = new kest::KestFlex(kest::Axis::vertical, dialog);
        // Stretch gives the label and the command block the column's full width.
        column->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
        column->flexLayout()->setSpacing(8);
        column->flexLayout()->addWidget(new FieldLabel("Command", column));
        column->flexLayout()->addWidget(new CommandBlock("sudo apt-get install -y git", column));
        dialog->setChild(new DialogBody(column, dialog));
        dialog->setActions({new kest::KestButton({.variant = kest::KestButtonVariant::outline},
                                                 new kest::KestText({.text = "Cancel"}), dialog),
                            new kest::KestButton({}, new kest::KestText({.text = "Check again"}), dialog)});
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
