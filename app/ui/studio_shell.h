#pragma once

// The studio's main screen: the start page without a project; with one, the
// toolbar over the workspace (the log pane beside the preview), or the
// preview alone in the compact window.

#include "app/agent/agent_controller.h"
#include "app/cloud/cloud_publish.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/preview/preview_mode_controller.h"
#include "app/editors/external_editors.h"
#include "app/session/project_session.h"
#include "app/theme/theme_controller.h"
#include "app/toolchain/toolchain_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/ui/left_pane.h"
#include "app/ui/start_page.h"
#include "app/ui/studio_toolbar.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <qcorotask.h>

#include <functional>

namespace tarnwick {


// How the shell makes the one preview pane of a project. Until the real
// pane is plugged in, a plain placeholder.
struct PreviewPaneFactory {
  std::function<QWidget *(BrevixProcessController *, preview::PreviewModeController *)> make;
  // Optional: tells the pane whether its background animates.
  std::function<void(QWidget *pane, bool animate)> setBackgroundAnimation;
};
PreviewPaneFactory placeholderPreviewPane();

struct StudioShellControllers {
  ToolchainController *toolchain = nullptr;
  ProjectSession *session = nullptr;
  BrevixProcessController *process = nullptr;
  AgentController *agent = nullptr;
  ExternalEditorsController *editors = nullptr;
  CloudPublishController *cloud = nullptr;
  ThemeController *theme = nullptr;
  preview::PreviewModeController *previewMode = nullptr;
  LogViewController *logView = nullptr;
};

// The log pane's width in a workspace `width` wide: the fraction of it,
// kept between the log's least width and 0.7 of the width (the cap wins).
double workspaceLeftWidth(double width, double fraction, bool leftShown, double logMinWidth);

// The log pane and the preview side by side, the divider between them and
// a 6-pixel drag strip over the boundary that watches the pointer without
// taking its events.
class StudioWorkspace : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr double kHandleWidth = 6;

  StudioWorkspace(BrevixProcessController *process, LogViewController *logView,
                  std::function<void(double)> onFractionChanged, QWidget *parent = nullptr);
  ~StudioWorkspace() override;

  void setState(double fraction, bool leftShown);
  // Adopts the preview into the right-hand side.
  void setPreview(QWidget *preview);
  QWidget *preview() const { return _preview; }
  // Null until the pane first shows.
  LeftPane *leftPane() const { return _left; }
  bool leftShown() const { return _leftShown; }
  double leftWidth() const;
  void setLogMinWidth(double width);
  double logMinWidth() const { return _logMinWidth; }
  bool dragging() const { return _dragging; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  class Divider;
  void place();
  void route(QEvent::Type type, QPointF rootPosition, Qt::MouseButton button, Qt::MouseButtons buttons);
  void setStripCursor(bool on);

  QPointer<BrevixProcessController> _process;
  QPointer<LogViewController> _logView;
  QPointer<LeftPane> _left;
  Divider *_divider;
  QPointer<QWidget> _preview;
  std::function<void(double)> _onFractionChanged;
  double _fraction = 0.42;
  bool _leftShown = false;
  double _logMinWidth;
  bool _routing = false;
  bool _dragging = false;
  bool _cursorShown = false;
  double _dragStartX = 0;
  double _dragStartLeft = 0;
};

class StudioShell : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr double kStartFraction = 0.42;
  static constexpr double kMinFraction = 0.375;
  static constexpr double kMaxFraction = 0.7;

  explicit StudioShell(StudioShellControllers controllers, PreviewPaneFactory previewPane = placeholderPreviewPane(),
                       QWidget *parent = nullptr);
  ~StudioShell() override;

  enum class Layout { start, compact, workspace };
  Layout layout() const { return _layout; }
  // The open project's folder name, else empty: the page's name.
  QString projectName() const;
  double fraction() const { return _fraction; }
  bool closing() const { return _closing; }

  // Null until a project layout first shows.
  StudioToolbar *toolbar() const { return _toolbar; }
  StudioWorkspace *workspace() const { return _workspace; }
  // The one preview of the open project; null on the start page.
  QWidget *preview() const { return _preview; }
  StartPage *startPage() const { return _start; }

  void setFraction(double proposed);
  // The settings dialog, unless the toolchain still needs setting up.
  QCoro::Task<void> showSettings();
  // Stops the server when it runs, then closes the project; a second call
  // while one runs returns at once.
  QCoro::Task<void> closeProject();
  // The new-project screen over this shell.
  void newProject();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void rebuild();
  void place();
  void ensureProjectParts();
  bool backgroundAnimation() const;

  StudioShellControllers _c;
  QPointer<AgentController> _agent;
  PreviewPaneFactory _previewPane;
  Layout _layout = Layout::start;
  double _fraction = kStartFraction;
  bool _closing = false;
  QPointer<StartPage> _start;
  bool _startStale = true;
  // The page's name its listeners last heard.
  QString _heardName;
  QPointer<StudioToolbar> _toolbar;
  QPointer<StudioWorkspace> _workspace;
  QPointer<QWidget> _preview;
};

} // namespace tarnwick
