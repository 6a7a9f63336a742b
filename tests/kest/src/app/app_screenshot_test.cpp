// Whole-window shots of the kit root with dialogs over a page.
#include "tests/kest/support/app_screenshot.h"

#include "kest/src/components/button.h"
#include "kest/src/components/card.h"
#include "kest/src/components/dialog.h"
#include "kest/src/components/toaster.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <gtest/gtest.h>

using namespace kest;
using namespace kest::test;

namespace {

// A page with a heading and a card, so the barrier and blur have something
// to cover.
QWidget *page() {
  // Made without a parent, so whoever calls page() has to take the widget over.
  auto *column = new KestFlex(Axis::vertical);
  column->flexLayout()->setSpacing(16);
  column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
  column->setContentsMargins(24, 24, 24, 24);
  column->flexLayout()->addWidget(new KestText({.text = QStringLiteral("Projects"),
                                                .style = TextStyle{.fontSize = 24.0}}));
  column->flexLayout()->addWidget(new KestCard({.title = QStringLiteral("my_app")},
                                               new KestText({.text = QStringLiteral("Last opened today")})));
  return column;
}

void openDialog(KestApp &app, KestDialogVariant variant) {
  // The front route is the bottom of the navigator's stack, so this is the page itself even when a
  // dialog is already open above it. The toast test relies on that when it looks up its context
  // the same way after this call.
  QWidget *context = app.navigator()->routes().front()->page();
  // The variant is captured by value, so the builder does not depend on this function's frame
  // however late it runs.
  showKestDialog<bool>(context, [variant](QWidget *host) {
    auto *dialog = new KestDialog({.variant = variant}, host);
    const bool alert = variant == KestDialogVariant::alert;
    dialog->setTitle(new KestText({.text = alert ? QStringLiteral("Stop publishing?")
                                                 : QStringLiteral("Settings")}));
    dialog->setDescription(new KestText(
        {.text = alert ? QStringLiteral("The command is stopped where it is.")
                       : QStringLiteral("Choose how the studio looks and where it keeps projects.")}));
    dialog->setChild(new KestText({.text = alert ? QStringLiteral("Anything it has already set up stays there.")
                                                 : QStringLiteral("Body of the dialog.")}));
    // The answers to the question asked: to stop or go on, or to save.
    dialog->setActions({new KestButton({.variant = KestButtonVariant::outline},
                                       new KestText({.text = alert ? QStringLiteral("Keep going")
                                                                   : QStringLiteral("Cancel")}),
                                       dialog),
                        new KestButton({.variant = alert ? KestButtonVariant::destructive
                                                         : KestButtonVariant::primary},
                                       new KestText({.text = alert ? QStringLiteral("Stop")
                                                                   : QStringLiteral("Save")}),
                                       dialog)});
    return dialog;
  });
}

TEST(KestAppShots, DialogsOverAPage) {
  // The 420 wide case falls below the 640 at which the dialog turns narrow, so the same primary
  // dialog is shot in both of its layouts.
  struct Case {
    const char *name;
    QSize size;
    KestDialogVariant variant;
  } cases[] = {
      {"primary-dialog", {800, 500}, KestDialogVariant::primary},
      {"alert-dialog", {800, 500}, KestDialogVariant::alert},
      {"narrow-dialog", {420, 500}, KestDialogVariant::primary},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The page is passed as a function, not a widget, and the dialog is opened by the callback
    // once there is an app with a navigator to open it in.
    const Shots shots = appScreenshots(QString::fromLatin1(c.name), c.size, page,
                                       [&](KestApp &app) { openDialog(app, c.variant); });
    for (Brightness b : {Brightness::light, Brightness::dark}) {
      const QImage &shot = shots.at(b, 1);
      // Opaque, on the scheme's background under the barrier.
      EXPECT_EQ(probe(shot, {2, 498}).alpha(), 255);
      // The panel opens centred, so the middle of the window lies on it: (400, 250) for the 800
      // wide cases and (210, 250) for the narrow one.
      const QColor centre = probe(shot, QPointF(c.size.width() / 2.0, c.size.height() / 2.0));
      const QColor popover = toQColor((b == Brightness::dark ? darkTheme() : lightTheme())
                                          ->colorScheme()->popover());
      // Only near, within 40 of 255 levels: the pixel in the middle may belong to a text and not
      // to the panel's plain fill.
      EXPECT_NEAR(centre.lightness(), popover.lightness(), 40) << "the panel in the middle";
    }
  }
}

TEST(KestAppShots, AToastOverADialogAndAPage) {
  const Shots shots = appScreenshots(QStringLiteral("toast-over-dialog"), {800, 500}, page, [](KestApp &app) {
    // The dialog has to be open before the toast is shown, or the shot would not prove which of
    // the two lies on top.
    openDialog(app, KestDialogVariant::primary);
    QWidget *context = app.navigator()->routes().front()->page();
    KestToaster::of(context)->show(new KestToast(new KestText({.text = QStringLiteral("Project created")}),
                                                 new KestText({.text = QStringLiteral("my_app is ready.")})));
  });
  // The toast sits above the barrier: its card is not dimmed by it.
  const QImage &light = shots.at(Brightness::light, 1);
  // The toast's card has the same colour as the bare page, so this match alone could also mean
  // that no barrier is there. The next check rules that out: (700, 360), above the toast and
  // beside the dialog, must be darker than the card.
  EXPECT_EQ(probe(light, {700, 470}), toQColor(lightTheme()->colorScheme()->background()));
  EXPECT_LT(probe(light, {700, 360}).lightness(), probe(light, {700, 470}).lightness());
}

} // namespace
