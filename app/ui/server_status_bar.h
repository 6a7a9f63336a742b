#pragma once

// The toolbar's status area: the server's status and, when it stopped, the
// way back ("Try Again", or "Reset Database" over a damaged database) beside
// "View Logs".

#include "app/dev_server/brevix_process_controller.h"
#include "app/widgets/first_that_fits.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>

namespace kest {
class KestButton;
class KestFlex;
class KestTooltip;
} // namespace kest

namespace tarnwick {

class FirstThatFits;
class ServerStatusIndicator;

inline constexpr char32_t kResetDatabaseIcon = 0xE3AB; // database-backup
inline constexpr char32_t kTryAgainIcon = 0xE148;      // rotate-ccw
inline constexpr char32_t kViewLogsIcon = 0xE45F;      // scroll-text

// "View Logs" and the recovery action, as small text buttons or, compact,
// as icon buttons with tips.
class RecoveryActions : public kest::KestWidget {
  Q_OBJECT
public:
  RecoveryActions(std::function<void()> showServerLog, std::function<void()> recovery, QString recoveryLabel,
                  char32_t recoveryIcon, bool compact, QWidget *parent = nullptr);

  bool compact() const { return _compact; }
  kest::KestButton *viewLogsButton() const { return _viewLogs; }
  kest::KestButton *recoveryButton() const { return _recovery; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QWidget *action(char32_t glyph, const QString &label, std::function<void()> onPressed, bool primary,
                  kest::KestButton **button);
  bool _compact;
  kest::KestFlex *_row;
  kest::KestButton *_viewLogs = nullptr;
  kest::KestButton *_recovery = nullptr;
};

class ServerStatusBar : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kRecoveryGap = 12;
  static constexpr int kRecoveryMinWidth = 76;

  ServerStatusBar(ServerStatusView *status, FullRestartView *restart, DatabaseRepairView *repair,
                  std::function<void()> showServerLog, QWidget *parent = nullptr);

  // Made once and kept across rebuilds.
  ServerStatusIndicator *indicator() const { return _indicator; }
  // Null without recovery.
  FirstThatFits *recovery() const { return _recovery; }
  int builds() const { return _builds; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent *event) override;
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  struct Shape {
    bool recovery = false;
    bool reset = false;
    bool enabled = false;
    bool operator==(const Shape &) const = default;
  };
  Shape shape() const;
  void rebuild();
  void layoutRow();

  ServerStatusView *_status;
  FullRestartView *_restart;
  DatabaseRepairView *_repair;
  std::function<void()> _showServerLog;
  ServerStatusIndicator *_indicator;
  QPointer<kest::KestFlex> _row;
  QPointer<QWidget> _cap;
  QPointer<FirstThatFits> _recovery;
  std::optional<Shape> _built;
  int _builds = 0;
};

} // namespace tarnwick
