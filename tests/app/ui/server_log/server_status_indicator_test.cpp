/*
 * Puts a ServerStatusIndicator over stubbed and real status views and checks its dot, spinner,
 * tooltip, message and accessible name. Most tests set the status function of a StubStatus, place
 * the indicator in a KitHost, show it and flush the clock before they look. A later change of the
 * stub's status is announced through notify(), which runs the listener the indicator registered.
 * The re-check and development server tests wait on real time instead, and count builds to tell a
 * rebuild from none.
 */
#include "app/ui/server_log/server_status_indicator.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/server_log/dev_scene.h"
#include "tests/app/ui/server_log/log_scene.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using namespace std::chrono;
using kest::test::KitHost;
using kest::test::ManualClock;
using test::waitUntil;

// A view whose status the test sets; it may change with time.
class StubStatus : public ServerStatusView {
public:
  // Called anew for each serverStatus(), so a test can swap the function, or let its answer depend
  // on time, without the view announcing anything.
  std::function<ServerStatus()> status = [] { return ServerStatus{}; };
  ServerStatus serverStatus() const override { return status(); }
  void listen(QObject *context, std::function<void()> listener) override {
    // objectNameChanged serves as a ready-made signal, so the stub needs no signal of its own. Qt
    // drops the connection when the context is destroyed, and the listener is then no longer
    // called.
    QObject::connect(&notifier, &QObject::objectNameChanged, context, listener);
  }
  // Qt emits objectNameChanged only when the name differs, so each call makes it longer: "", "x",
  // "xx". Setting a fixed name would notify once and then fall silent.
  void notify() { notifier.setObjectName(notifier.objectName() + "x"); }
  QObject notifier;
};

ServerStatus running() { return {ServerStatusKind::running, "Running", std::nullopt, std::nullopt}; }
ServerStatus stopped() {
  return {ServerStatusKind::stopped, "Failed", QStringLiteral("The port 8080 is in use."), std::nullopt};
}
ServerStatus busy() { return {ServerStatusKind::busy, "Starting the server", std::nullopt, std::nullopt}; }

TEST(ServerStatusIndicatorTest, TheDotByKind) {
  for (const bool dark : {false, true}) {
    KitHost host(dark ? buildDarkTheme() : buildLightTheme(), QSize(40, 20));
    StubStatus stub;
    stub.status = running;
    auto *indicator = new ServerStatusIndicator(&stub, false, &host);
    // 14 by 14 at (3, 3) puts the centre at (10, 10), which is where the probes at (10.5, 10.5)
    // look.
    indicator->setGeometry(3, 3, 14, 14);
    host.show();
    ManualClock::flush();
    const kest::KestColorScheme &scheme = *host.theme()->data()->colorScheme();
    auto dotPixels = [&](kest::Color colour) {
      // Rendering at twice the size turns the indicator's 3 to 17 into 6 to 34, so this 28 by 28
      // crop is the indicator and nothing around it.
      const QImage image = host.render(2).copy(6, 6, 28, 28);
      return kest::test::countPixels(image, [&](QColor c) {
        // Only the exact colour counts. Blended pixels along an antialiased edge drop out, so the
        // count comes a little below the true area.
        return c.alpha() > 200 && c.rgb() == QColor::fromRgba(colour.value()).rgb();
      });
    };
    EXPECT_EQ(kest::test::probe(host.render(), QPointF(10.5, 10.5)), QColor::fromRgba(successColor(scheme).value()));
    const int circle = dotPixels(successColor(scheme));
    EXPECT_EQ(indicator->spinner(), nullptr);

    stub.status = stopped;
    stub.notify();
    ManualClock::flush();
    EXPECT_EQ(kest::test::probe(host.render(), QPointF(10.5, 10.5)), QColor::fromRgba(scheme.destructive().value()));
    // At double scale the circle has a radius of 8 and covers about 201 pixels. The square covers
    // 256 less about 14 for its corners, so about 242. The gap of some 41 leaves room for lost
    // edge pixels above the required 20.
    const int square = dotPixels(scheme.destructive());
    // 8 by 8 with corners of 2 covers more than the circle of 8.
    EXPECT_GT(square, circle + 20) << square << " " << circle;

    stub.status = busy;
    stub.notify();
    ManualClock::flush();
    ASSERT_NE(indicator->spinner(), nullptr);
    EXPECT_EQ(indicator->spinner()->props().size, 12.0);
    // A spinner of 12 centred in 14 leaves a margin of 1 on each side.
    EXPECT_EQ(indicator->spinner()->geometry(), QRect(1, 1, 12, 12));
    // The spinner takes the dot's place: neither dot colour may remain in the crop.
    EXPECT_EQ(dotPixels(successColor(scheme)) + dotPixels(scheme.destructive()), 0);
  }
}

TEST(ServerStatusIndicatorTest, MessageTooltipAndAccessibleName) {
  // The tooltip carries what the indicator does not already show: title and detail on two lines
  // when the message is hidden, the detail alone when the message shows the title, and nothing
  // when there is no detail left to add.
  const struct {
    bool showMessage;
    std::optional<QString> detail;
    const char *tooltip;
  } cases[] = {
      {false, std::nullopt, "Failed"},
      {false, QStringLiteral("Port in use."), "Failed\nPort in use."},
      {true, QStringLiteral("Port in use."), "Port in use."},
      {true, std::nullopt, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tooltip);
    KitHost host(buildLightTheme(), QSize(240, 24));
    StubStatus stub;
    stub.status = [&] { return ServerStatus{ServerStatusKind::stopped, "Failed", c.detail, std::nullopt}; };
    auto *indicator = new ServerStatusIndicator(&stub, c.showMessage, &host);
    indicator->setGeometry(0, 0, 240, 24);
    host.show();
    ManualClock::flush();
    EXPECT_EQ(indicator->tooltipText(), c.tooltip);
    // With an empty text there must be no tooltip object at all, not one with nothing in it.
    EXPECT_EQ(indicator->tooltip() != nullptr, QString(c.tooltip) != "");
    if (indicator->tooltip()) {
      // The width is read from the theme found at the tooltip itself, which shows that the wider
      // limit reaches it.
      EXPECT_EQ(kest::KestTheme::maybeOf(indicator->tooltip(), false)->tooltipTheme()->maxWidth, 420.0);
    }
    auto *message = indicator->findChild<kest::KestText *>("server-status-message");
    EXPECT_EQ(message != nullptr, c.showMessage);
    if (message) {
      EXPECT_EQ(message->props().text, "Failed");
      EXPECT_EQ(message->props().maxLines, 1);
      EXPECT_EQ(message->props().overflow, kest::TextOverflow::ellipsis);
      EXPECT_EQ(message->resolvedStyle().fontWeight, kest::FontWeight::w500);
    }
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(indicator);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    // The name is the same in all four cases: it carries the title even when no message is
    // visible, and leaves out the detail.
    EXPECT_EQ(accessible->text(QAccessible::Name), "Server: Failed");
  }
}

TEST(ServerStatusIndicatorTest, BuiltBeforeItHasAThemeItTakesTheWiderTipWhenPlaced) {
  StubStatus stub;
  stub.status = [] { return ServerStatus{ServerStatusKind::busy, "Starting the server", QStringLiteral("Port 8080"), {}}; };
  // No parent yet, so there is no theme to find while the constructor runs.
  auto *indicator = new ServerStatusIndicator(&stub, true);
  KitHost host(buildLightTheme(), QSize(200, 24));
  // This hands the indicator to the host, which brings the theme within reach and takes over
  // deleting it.
  indicator->setParent(&host);
  indicator->setGeometry(host.rect());
  host.show();
  ManualClock::flush();
  ASSERT_TRUE(indicator->tooltip());
  EXPECT_EQ(kest::KestTheme::maybeOf(indicator->tooltip(), false)->tooltipTheme()->maxWidth, 420.0);
  ASSERT_TRUE(indicator->spinner());
  EXPECT_EQ(indicator->message()->props().text, "Starting the server");
}

TEST(ServerStatusIndicatorTest, ARecheckRebuildsWithoutANotification) {
  KitHost host(buildLightTheme(), QSize(200, 24));
  StubStatus stub;
  QElapsedTimer clock;
  clock.start();
  // The first answer asks to be read again after 250 ms; the later one asks for nothing. notify()
  // is never called here, so a second build can only come from the re-check.
  stub.status = [&] {
    if (clock.elapsed() < 250)
      return ServerStatus{ServerStatusKind::busy, "Starting the server", std::nullopt, milliseconds(250)};
    return ServerStatus{ServerStatusKind::busy, "Compiling", std::nullopt, std::nullopt};
  };
  auto *indicator = new ServerStatusIndicator(&stub, true, &host);
  indicator->setGeometry(host.rect());
  host.show();
  EXPECT_EQ(indicator->builds(), 1);
  ASSERT_TRUE(waitUntil([&] { return indicator->builds() == 2; }, seconds(5)));
  // The re-check has to land at least 20 ms past the switch at 250. One that came right on the
  // edge could still read the old answer.
  EXPECT_GE(clock.elapsed(), 270);
  EXPECT_EQ(indicator->status().title, "Compiling");
  EXPECT_EQ(indicator->message()->props().text, "Compiling");
  // No re-check left: nothing more happens.
  QCoreApplication::processEvents();
  EXPECT_EQ(indicator->builds(), 2);
}

TEST(ServerStatusIndicatorTest, AYoungOperationShowsAfterTheDelayAndASwappedViewIsNotHeard) {
  const QJsonObject started{{"event", "operationStarted"}, {"id", "op1"}, {"label", "Compiling the project..."}};
  // The scripted hotRestart sends operationStarted and then an empty reply. No finishing event is
  // scripted, so the operation is still open when its label is due.
  test::DevScene dev({{"methods", QJsonObject{{"hotRestart", QJsonArray{QJsonObject{{"event", started}},
                                                                         QJsonObject{{"reply", QJsonObject()}}}}}}});
  ASSERT_TRUE(dev.run());
  KitHost host(buildLightTheme(), QSize(300, 24));
  auto *indicator = new ServerStatusIndicator(dev.controller->status(), true, &host);
  indicator->setGeometry(host.rect());
  host.show();
  // Running with no app to preview: a busy phase.
  ASSERT_TRUE(waitUntil([&] { return indicator->status().kind == ServerStatusKind::busy; }));
  EXPECT_EQ(indicator->status().title, "Launching the app");
  test::awaitTask(dev.controller->hotRestart());
  // The label loses its trailing dots on the way to the title.
  ASSERT_TRUE(waitUntil([&] { return indicator->status().title == "Compiling the project"; }, seconds(5)));
  EXPECT_EQ(indicator->message()->props().text, "Compiling the project");

  // Another view: the controller's notifications rebuild nothing.
  StubStatus stub;
  stub.status = running;
  // Swapping the view rebuilds at once, so the new title can be read without running the event
  // loop.
  indicator->setView(&stub);
  EXPECT_EQ(indicator->status().title, "Running");
  const int builds = indicator->builds();
  // A log line makes the old controller notify. The count must stay put even after pending events
  // have run.
  dev.controller->log()->addLocal("heard by nobody");
  QCoreApplication::processEvents();
  EXPECT_EQ(indicator->builds(), builds);
  stub.notify();
  // The stub's signal arrives directly, so a single notification gives exactly one more build.
  EXPECT_EQ(indicator->builds(), builds + 1);
}

TEST(ServerStatusIndicatorTest, ALongMessageEndsInAnEllipsis) {
  KitHost host(buildLightTheme(), QSize(120, 24));
  StubStatus stub;
  stub.status = [] { return ServerStatus{ServerStatusKind::busy, "Resolving the dependencies of every package", {}, {}}; };
  auto *indicator = new ServerStatusIndicator(&stub, true, &host);
  indicator->setGeometry(host.rect());
  host.show();
  ManualClock::flush();
  EXPECT_LE(indicator->message()->geometry().right(), 120);
  // The text wants more than 120 while its geometry stays within it, so the test does cover a
  // message that has to be cut.
  EXPECT_GT(indicator->message()->sizeHint().width(), 120);
}

TEST(ServerStatusIndicatorTest, Screenshots) {
  // Static, so that the scene function can use the views without capturing them and they outlive
  // the widgets that point to them.
  static StubStatus views[3];
  views[0].status = running;
  views[1].status = stopped;
  views[2].status = busy;
  kest::test::screenshots(
      "server-status-indicator", QSize(260, 154),
      [](KitHost &host) {
        new test::Backdrop(&host);
        // Stacked in this order: three rows with a message, the same three without, then one too
        // long for its width.
        std::vector<QWidget *> widgets;
        for (StubStatus &view : views)
          widgets.push_back(new ServerStatusIndicator(&view, true, &host));
        for (StubStatus &view : views)
          widgets.push_back(new ServerStatusIndicator(&view, false, &host));
        static StubStatus longer;
        longer.status = [] {
          return ServerStatus{ServerStatusKind::busy, "Resolving the dependencies of every package in the workspace",
                              {}, {}};
        };
        widgets.push_back(new ServerStatusIndicator(&longer, true, &host));
        kest::test::stackChildren(widgets, 6, 8, 240);
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
