#pragma once

// The server's status dot, with an optional one-line message and a tooltip
// holding what the dot alone does not say. It re-checks the status by
// itself when the status says it changes with time.

#include "app/dev_server/brevix_process_controller.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

namespace kest {
class KestGestureDetector;
class KestSingleChildHost;
class KestSpinner;
class KestText;
class KestTheme;
class KestTooltip;
} // namespace kest

namespace tarnwick {

class ServerStatusIndicator : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kDotBox = 14;
  static constexpr int kMessageGap = 8;
  static constexpr double kTooltipMaxWidth = 420;
  static constexpr std::chrono::milliseconds kRecheckSlack{20};

  ServerStatusIndicator(ServerStatusView *view, bool showMessage, QWidget *parent = nullptr);
  ~ServerStatusIndicator() override;

  ServerStatusView *view() const { return _view; }
  // Moves the listener to `view`; the old one is heard no more.
  void setView(ServerStatusView *view);

  const ServerStatus &status() const { return _status; }
  int builds() const { return _builds; }
  // "Server: " and the title.
  QString accessibleText() const;
  // Empty when there is no tooltip.
  const QString &tooltipText() const { return _tooltipText; }
  kest::KestTooltip *tooltip() const { return _tooltip; }
  kest::KestSpinner *spinner() const { return _spinner; }
  kest::KestText *message() const { return _message; }
  // The message sits in a line box this high (0: its own), so that its
  // baseline meets that of the buttons' labels beside it, whose line boxes
  // are taller than its own.
  void setLabelLineHeight(double height);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  class Dot;
  class Row;
  void rebuild();
  void applyStatus();
  void restructure(bool withTooltip);

  ServerStatusView *_view;
  bool _showMessage;
  QObject *_listening = nullptr;
  QObject *_recheck = nullptr;
  ServerStatus _status;
  QString _tooltipText;
  int _builds = 0;
  double _labelLineHeight = 0;

  kest::KestTheme *_innerTheme = nullptr;
  kest::KestSingleChildHost *_inner;
  kest::KestTooltip *_tooltip = nullptr;
  kest::KestGestureDetector *_detector = nullptr;
  Row *_row = nullptr;
  Dot *_dot = nullptr;
  kest::KestSpinner *_spinner = nullptr;
  kest::KestText *_message = nullptr;
};

} // namespace tarnwick
