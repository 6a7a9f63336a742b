#pragma once

// The workspace's left pane: a header of log tabs (Server, then one per
// client app) over the chosen log.

#include "app/dev_server/brevix_process_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/widgets/text_segmented_control.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>
#include <vector>

namespace kest {
class KestScrollView;
}

namespace tarnwick {

class ServerLogView;

using LeftPaneTab = LogTab;

// "Server", then the runner's client apps in its order, running or not.
std::vector<TextSegment<LeftPaneTab>> leftPaneTabs(const RunnerLog &log);

// A 40-high muted bar over the pane border, holding the tabs; they scroll
// sideways and can be used only when there is more than one.
class LeftPaneHeader : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kHeight = 40;

  LeftPaneHeader(std::vector<TextSegment<LeftPaneTab>> tabs, LeftPaneTab selected,
                 std::function<void(LeftPaneTab)> onChanged, QWidget *parent = nullptr);

  void setTabs(std::vector<TextSegment<LeftPaneTab>> tabs, LeftPaneTab selected);
  TextSegmentedControl<LeftPaneTab> *control() const { return _control; }
  kest::KestScrollView *scroller() const { return _scroll; }
  bool tabsEnabled() const { return _enabled; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, kHeight}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  TextSegmentedControl<LeftPaneTab> *_control;
  kest::KestScrollView *_scroll;
  bool _enabled;
};

class LeftPane : public kest::KestWidget {
  Q_OBJECT
public:
  LeftPane(BrevixProcessController *process, LogViewController *logView, QWidget *parent = nullptr);

  LeftPaneHeader *header() const { return _header; }
  ServerLogView *logView() const { return _log; }
  // The tab shown: the controller's when listed, else Server.
  const LeftPaneTab &selected() const { return _selected; }
  static std::optional<QString> emptyTextFor(ProcessState state);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void sync();

  QPointer<BrevixProcessController> _process;
  QPointer<LogViewController> _logView;
  LeftPaneTab _selected{ServerLogSource{}};
  std::optional<QString> _emptyText;
  LeftPaneHeader *_header;
  ServerLogView *_log;
};

} // namespace tarnwick
