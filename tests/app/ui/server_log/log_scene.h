/*
 * Puts a server log view into a themed host window over an in-memory log, so a test can feed it
 * events and look at the result. The free helpers build records and push them into the log as
 * events, and the scene ties log, controller, host and view together. A test adds entries, calls
 * settle() so the view catches up, then reads rows() or the host.
 */
#pragma once

// A server log view on a themed host over a log the test writes to, and
// records made to measure.

#include "app/theme/app_theme.h"
#include "app/ui/server_log/server_log_view.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/mouse_area.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include "kest/src/theme/theme.h"

#include <QDateTime>
#include <QPainter>
#include <QTimeZone>

namespace tarnwick::test {

// A date-time without a zone counts as local time, so 9:00 here is 9:00 on the wall clock wherever
// the test runs, though the epoch value differs by zone.
inline RunnerTime localTime(int h, int m, int s, int ms) {
  const QDateTime at(QDate(2026, 1, 5), QTime(h, m, s, ms));
  return RunnerTime(std::chrono::milliseconds(at.toMSecsSinceEpoch()));
}

inline RunnerLogRecord record(RunnerLogLevel level, const QString &message, RunnerTime time = localTime(9, 0, 0, 0)) {
  RunnerLogRecord r;
  r.level = level;
  r.message = message;
  r.time = time;
  return r;
}

inline void add(RunnerLog &log, const RunnerLogRecord &r) { log.applyEvent(ServerLogEvent{r}); }

inline void addOperation(RunnerLog &log, const QString &label, bool success, std::chrono::milliseconds duration,
                         RunnerTime at = localTime(9, 0, 1, 0)) {
  log.applyEvent(OperationCompletedEvent{QStringLiteral("op"), RunnerOperation{label, success, duration, at}});
}

// The pane's background under a screenshot, in the theme's background
// colour (the shots are transparent otherwise).
class Backdrop : public kest::KestWidget {
public:
  explicit Backdrop(QWidget *host) : KestWidget(host) {
    setGeometry(host->rect());
    lower();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    if (const kest::KestThemeData::Ptr theme = kest::KestTheme::maybeOf(this))
      QPainter(this).fillRect(rect(), QColor::fromRgba(theme->colorScheme()->background().value()));
  }
};

struct LogScene {
  explicit LogScene(LogSource source = ServerLogSource{}, std::optional<QString> emptyText = std::nullopt,
                    QSize size = QSize(640, 360), kest::KestThemeData::Ptr theme = buildLightTheme())
      : host(std::move(theme), size) {
    new kest::KestOverlay(&host);
    new kest::KestMouseAreaSurface(&host);
    view = new ServerLogView(&log, std::move(source), &controller, std::move(emptyText), &host);
    view->setGeometry(host.rect());
    host.show();
    settle();
  }
  // The view's own flush may post more work, so the clock is flushed on both sides of it.
  void settle() {
    kest::test::ManualClock::flush();
    view->flush();
    kest::test::ManualClock::flush();
  }
  ServerLogRows *rows() const { return view->rows(); }

  // Members are destroyed in reverse order: the host and its child widgets go first, while the log
  // and controller given to the view still exist.
  RunnerLog log;
  LogViewController controller;
  kest::test::KitHost host;
  ServerLogView *view;
};

} // namespace tarnwick::test
