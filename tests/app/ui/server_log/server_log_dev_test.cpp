// The server log view over a real development-server controller and the
// fake runner, whose scenario carries records, operations and app lines.

#include "app/ui/server_log/server_log_view.h"

#include "kest/src/components/button.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/server_log/dev_scene.h"
#include "tests/app/ui/server_log/log_scene.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using test::waitUntil;

// Builds one log event. The extra fields go in last, and QJsonObject::insert replaces an existing
// key, so a caller can both add "error" or "stackTrace" and override a default such as "time".
QJsonObject logEntry(const QString &level, const QString &message, const QJsonObject &extra = {}) {
  QJsonObject entry{{"type", "log"}, {"event", "log"}, {"level", level}, {"message", message},
                    {"time", "2026-01-05T09:00:00.000Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it)
    entry.insert(it.key(), it.value());
  return entry;
}

TEST(ServerLogDevTest, FollowsFiltersAndShowsTheAppOverTheRealController) {
  QJsonArray entries;
  // Every third entry is debug, giving 20 debug and 40 info records. With the five entries below
  // the snapshot holds 65 rows, enough to overflow a view 300 high.
  for (int i = 0; i < 60; ++i)
    entries << logEntry(i % 3 ? "info" : "debug", QStringLiteral("GET /items/%1").arg(i));
  // The two errors differ on purpose: one holds "timeout" in its error text, the other only in its
  // stack trace, and the search further down must tell them apart.
  entries << logEntry("warning", "Slow query") << logEntry("error", "Request failed", {{"error", "Timeout after 30 s"}})
          << logEntry("error", "Crash", {{"stackTrace", "#0 timeout (a.dart:1)"}})
          << QJsonObject{{"type", "operation"}, {"label", "Reload"}, {"success", true}, {"durationMs", 40}}
          << QJsonObject{{"type", "operation"}, {"label", "Migrate"}, {"success", false}, {"durationMs", 900}};
  // What the fake runner plays when hotRestart is called: 40 records, one line of the app, then
  // the reply.
  QJsonArray burst;
  for (int i = 0; i < 40; ++i)
    burst << QJsonObject{{"event", logEntry("info", QStringLiteral("later %1").arg(i))}};
  burst << QJsonObject{{"event", QJsonObject{{"event", "flutterLine"}, {"appId", "web"}, {"line", "Reloaded 3 libraries"}}}}
        << QJsonObject{{"reply", QJsonObject()}};
  test::DevScene dev({{"snapshot", QJsonObject{{"serverEntries", entries},
                                               {"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Web"}}}},
                                               {"flutterLines", QJsonObject{{"web", QJsonArray{"Serving at :8080"}}}}}},
                      {"methods", QJsonObject{{"hotRestart", burst}}}});
  ASSERT_TRUE(dev.run());

  kest::test::KitHost host(buildLightTheme(), QSize(520, 300));
  LogViewController controller;
  auto *view = new ServerLogView(dev.controller->log(), ServerLogSource{}, &controller, std::nullopt, &host);
  view->setGeometry(host.rect());
  host.show();
  // The snapshot arrives asynchronously, so the test waits; more than 60 rows means the entries
  // after the plain requests have begun to show too.
  ASSERT_TRUE(waitUntil([&] { return view->rows()->rowCount() > 60; }));
  ServerLogRows *rows = view->rows();
  EXPECT_TRUE(view->levelSelect());
  EXPECT_TRUE(rows->follow());
  EXPECT_EQ(rows->offset(), rows->maxOffset());

  // Scrolled up: new records leave the list still and show "Latest".
  rows->setOffset(rows->maxOffset() - 100);
  const double still = rows->offset();
  const int before = rows->rowCount();
  test::awaitTask(dev.controller->hotRestart());
  // At least 40 more rows, not exactly 40, so a row that the restart itself adds does not matter.
  ASSERT_TRUE(waitUntil([&] { return rows->rowCount() >= before + 40; }));
  EXPECT_EQ(rows->offset(), still);
  EXPECT_TRUE(view->latestButton());
  // 10 from the end is within the 24 that still count as being at the end.
  rows->setOffset(rows->maxOffset() - 10);
  EXPECT_TRUE(rows->follow());
  EXPECT_FALSE(view->latestButton());

  // Level warning: warning and error records and the failed operation.
  controller.setLevel(LogLevelFilter::warning);
  view->flush();
  QStringList shown;
  // The first word of a row's text is its level tag or an operation's mark. The info records, the
  // 40 later ones included, and the succeeded reload must be gone.
  for (int i = 0; i < rows->rowCount(); ++i)
    shown << rows->rowText(i).section(' ', 0, 0, QString::SectionSkipEmpty);
  EXPECT_EQ(shown, (QStringList{"warn", "error", "error", QString::fromUtf8("\u2717")}));

  // "timeout": the error text, not the stack trace.
  controller.setLevel(LogLevelFilter::debug);
  // The level is back at debug so that the search alone decides; the rows are already filtered
  // when the call returns.
  view->setSearchText("timeout");
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_TRUE(rows->rowText(0).contains("Request failed\nTimeout after 30 s"));

  // The app's lines.
  view->setSearchText("");
  // One line comes from the snapshot and one from the burst, in that order. The burst's line was
  // kept although the view was showing the server log when it came.
  view->setSource(AppLogSource{"web"});
  EXPECT_EQ(view->levelSelect(), nullptr);
  ASSERT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->rowText(0), "Serving at :8080");
  EXPECT_EQ(rows->rowText(1), "Reloaded 3 libraries");
  EXPECT_EQ(rows->offset(), rows->maxOffset());
}

} // namespace
} // namespace tarnwick
