#pragma once

// The bar across the top of an open project: close, the server's status,
// the project tools (full or compact, whichever fits) and the two restarts.

#include "app/cloud/cloud_publish.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/editors/external_editors.h"
#include "app/toolchain/toolchain_controller.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>

namespace kest {
class KestBadge;
class KestFlex;
class KestIcon;
class KestIconButton;
class KestText;
} // namespace kest

namespace tarnwick {

class FirstThatFits;
class FullRestartButton;
class HotRestartButton;
class ServerStatusBar;

inline constexpr char32_t kCloseProjectIcon = 0xE06E; // chevron-left
inline constexpr char32_t kMissingToolsIcon = 0xE077; // circle-exclamation-point

// "2 missing" in the destructive colour, or nothing with all tools present;
// a tap opens the Tools settings.
class ToolchainWarningBadge : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kSpaceAfter = 10;

  ToolchainWarningBadge(ToolchainController *toolchain, std::function<void()> manageTools,
                        QWidget *parent = nullptr);

  int missing() const { return _missing; }
  kest::KestBadge *badge() const { return _badge; }
  kest::KestText *label() const { return _label; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  bool event(QEvent *event) override;
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void rebuild();
  QPointer<ToolchainController> _toolchain;
  std::function<void()> _manageTools;
  int _missing = -1;
  QPointer<QWidget> _content;
  kest::KestBadge *_badge = nullptr;
  kest::KestText *_label = nullptr;
  kest::KestIcon *_icon = nullptr;
};

struct StudioToolbarActions {
  std::function<void()> manageTools;
  std::function<void()> closeProject;
  std::function<void()> showServerLog;
};

class StudioToolbar : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kHeight = 48;
  // The preview header's side margins: the two bars end at one edge.
  static constexpr int kPadding = 16;
  // The close button and its gap, the gap before the group, the two
  // restarts with theirs, and the status bar's least width.
  static constexpr int kReserved = 42 + 12 + 84 + 180;

  StudioToolbar(ServerStatusView *status, ToolchainController *toolchain, FullRestartView *restart,
                DatabaseRepairView *repair, RunnerActionsView *actions, ExternalEditorsView *editors,
                CloudPublishView *cloud, StudioToolbarActions callbacks, QWidget *parent = nullptr);

  kest::KestIconButton *closeButton() const { return _close; }
  ServerStatusBar *statusBar() const { return _statusBar; }
  FirstThatFits *group() const { return _group; }
  // The group's width limit now.
  int groupLimit() const;
  HotRestartButton *hotRestartButton() const { return _hot; }
  FullRestartButton *fullRestartButton() const { return _full; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QWidget *buildGroup(bool compact);
  void placeRow();

  ToolchainController *_toolchain;
  ExternalEditorsView *_editors;
  CloudPublishView *_cloud;
  StudioToolbarActions _callbacks;
  kest::KestFlex *_row;
  kest::KestIconButton *_close;
  ServerStatusBar *_statusBar;
  QWidget *_groupCap;
  FirstThatFits *_group;
  HotRestartButton *_hot;
  FullRestartButton *_full;
};

} // namespace tarnwick
