/*
 * Checks the state behind the log pane: whether it is shown, which log is selected and which level
 * filter is set. One table counts the change signals a call sends; the other tests pin the
 * starting state, the equality and hashing of tabs, and the mapping of filters to labels, record
 * levels and text. No state is shared between tests.
 */
#include "app/ui/server_log/log_view_controller.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

// A row holds an optional setup, an action and the number of signals the action may send. Showing
// the server tab on a fresh controller counts one, since the tab stays the same but the pane was
// hidden; with the pane already visible the same call counts none.
TEST(LogViewControllerTest, NotifiesOnlyOnChanges) {
  const LogSource server = ServerLogSource{};
  const LogSource app = AppLogSource{"web"};
  const struct {
    const char *what;
    std::function<void(LogViewController &)> before;
    std::function<void(LogViewController &)> act;
    int notifications;
  } cases[] = {
      {"visible to the same", {}, [](auto &c) { c.setVisible(false); }, 0},
      {"visible to another", {}, [](auto &c) { c.setVisible(true); }, 1},
      {"level to the same", {}, [](auto &c) { c.setLevel(LogLevelFilter::debug); }, 0},
      {"level to another", {}, [](auto &c) { c.setLevel(LogLevelFilter::error); }, 1},
      {"tab to an equal one", {}, [&](auto &c) { c.setTab(LogTab{server}); }, 0},
      {"tab to another app", {}, [&](auto &c) { c.setTab(LogTab{app}); }, 1},
      {"show the hidden pane's tab", {}, [&](auto &c) { c.show(server); }, 1},
      {"show the tab already shown", [](auto &c) { c.setVisible(true); }, [&](auto &c) { c.show(server); }, 0},
      {"show another tab while shown", [](auto &c) { c.setVisible(true); }, [&](auto &c) { c.show(app); }, 1},
      {"toggle", {}, [](auto &c) { c.toggleVisible(); }, 1},
      {"a project opened while hidden", {}, [](auto &c) { c.projectOpened(); }, 0},
      {"a project opened while shown", [](auto &c) { c.setVisible(true); }, [](auto &c) { c.projectOpened(); }, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LogViewController controller;
    if (c.before)
      c.before(controller);
    int notified = 0;
    // Connected after the setup step, so a signal from its setVisible(true) isn't counted against
    // the action.
    QObject::connect(&controller, &LogViewController::changed, [&] { ++notified; });
    c.act(controller);
    EXPECT_EQ(notified, c.notifications);
  }
}

TEST(LogViewControllerTest, StartsHiddenOnTheServerAtDebugAndShowsWhatItIsGiven) {
  LogViewController controller;
  EXPECT_FALSE(controller.visible());
  EXPECT_EQ(controller.tab(), LogTab{ServerLogSource{}});
  EXPECT_EQ(controller.level(), LogLevelFilter::debug);
  controller.show(AppLogSource{"web"});
  EXPECT_TRUE(controller.visible());
  EXPECT_EQ(controller.tab(), LogTab{AppLogSource{"web"}});
  // toggleVisible() returns the new state: show() left the pane visible, so the first call gives
  // false and the second true.
  EXPECT_FALSE(controller.toggleVisible());
  EXPECT_TRUE(controller.toggleVisible());
}

TEST(LogViewControllerTest, TabsCompareAndHashBySource) {
  EXPECT_EQ(LogTab{ServerLogSource{}}, LogTab{ServerLogSource{}});
  EXPECT_EQ(LogTab{AppLogSource{"a"}}, LogTab{AppLogSource{"a"}});
  EXPECT_NE(LogTab{AppLogSource{"a"}}, LogTab{AppLogSource{"b"}});
  EXPECT_NE(LogTab{AppLogSource{"a"}}, LogTab{ServerLogSource{}});
  EXPECT_EQ(qHash(LogTab{ServerLogSource{}}), 0u);
  // An app tab hashes as its bare string under the default seed.
  EXPECT_EQ(qHash(LogTab{AppLogSource{"a"}}), qHash(QStringLiteral("a")));
  EXPECT_EQ(qHash(LogSource(AppLogSource{"a"})), qHash(LogSource(AppLogSource{"a"})));
}

TEST(LogViewControllerTest, LevelFilters) {
  const struct {
    LogLevelFilter filter;
    const char *label;
    RunnerLogLevel level;
    const char *text;
  } cases[] = {
      {LogLevelFilter::debug, "Debug", RunnerLogLevel::debug, "LogLevelFilter.debug"},
      {LogLevelFilter::info, "Info", RunnerLogLevel::info, "LogLevelFilter.info"},
      {LogLevelFilter::warning, "Warning", RunnerLogLevel::warning, "LogLevelFilter.warning"},
      {LogLevelFilter::error, "Error", RunnerLogLevel::error, "LogLevelFilter.error"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(label(c.filter), c.label);
    EXPECT_EQ(runnerLogLevel(c.filter), c.level);
    EXPECT_EQ(toString(c.filter), c.text);
  }
  // Fails when a filter is added without a row in the table above.
  EXPECT_EQ(enumValues<LogLevelFilter>().size(), 4u);
}

} // namespace
} // namespace tarnwick
