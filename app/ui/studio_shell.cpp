#include "app/ui/studio_shell.h"

#include "app/ui/left_pane.h"
#include "app/ui/new_project_dialog.h"
#include "app/ui/server_log/server_log_view.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/studio_toolbar.h"
#include "core/async/async.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/pointer_router.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace tarnwick {

namespace {

// Marks which shell's hook the agent controller holds, so a shell deleted
// late does not clear its successor's.
constexpr char kHookOwner[] = "tarnwickSettingsHookOwner";

class PreviewPlaceholder : public kest::KestWidget {
public:
  PreviewPlaceholder() { setObjectName(QStringLiteral("previewPlaceholder")); }

protected:
  void paintEvent(QPaintEvent *) override {
    if (const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this)) {
      QPainter painter(this);
      painter.fillRect(rect(), kest::toQColor(theme->colorScheme()->muted()));
    }
  }
};

} // namespace

PreviewPaneFactory placeholderPreviewPane() {
  return {.make = [](BrevixProcessController *, preview::PreviewModeController *) -> QWidget * {
    return new PreviewPlaceholder;
  }};
}

double workspaceLeftWidth(double width, double fraction, bool leftShown, double logMinWidth) {
  if (!leftShown)
    return 0;
  const double upper = 0.7 * width;
  const double lower = std::min(logMinWidth, upper);
  return std::clamp(fraction * width, lower, upper);
}

// Workspace --------------------------------------------------------------------

// The 1-pixel line centred on the boundary; pointer events pass through.
class StudioWorkspace::Divider : public QWidget {
public:
  explicit Divider(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("divider"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  double lineX = 0; // in this widget's coordinates

protected:
  void paintEvent(QPaintEvent *) override {
    if (const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this)) {
      QPainter painter(this);
      painter.fillRect(QRectF(lineX, 0, 1, height()), kest::toQColor(theme->colorScheme()->border()));
    }
  }
};

StudioWorkspace::StudioWorkspace(BrevixProcessController *process, LogViewController *logView,
                                 std::function<void(double)> onFractionChanged, QWidget *parent)
    : KestWidget(parent), _process(process), _logView(logView), _onFractionChanged(std::move(onFractionChanged)),
      _logMinWidth(serverLogMinWidth()) {
  _divider = new Divider(this);
  _divider->hide();
}

StudioWorkspace::~StudioWorkspace() { setStripCursor(false); }

void StudioWorkspace::setState(double fraction, bool leftShown) {
  if (fraction == _fraction && leftShown == _leftShown)
    return;
  _fraction = fraction;
  _leftShown = leftShown;
  if (!leftShown) {
    _dragging = false;
    setStripCursor(false);
  }
  place();
}

void StudioWorkspace::setPreview(QWidget *preview) {
  if (preview->parentWidget() != this)
    preview->setParent(this);
  _preview = preview;
  preview->show();
  _divider->raise();
  place();
}

double StudioWorkspace::leftWidth() const { return workspaceLeftWidth(width(), _fraction, _leftShown, _logMinWidth); }

void StudioWorkspace::setLogMinWidth(double width) {
  _logMinWidth = width;
  place();
}

void StudioWorkspace::place() {
  const double left = leftWidth();
  const int leftPixels = int(std::lround(left));
  // Built when first shown: a project opens with the pane hidden, and its
  // log, filter bar and level select would only lengthen that turn.
  if (_leftShown && !_left && _process && _logView) {
    _left = new LeftPane(_process, _logView, this);
    _left->lower();
  }
  if (_left)
    _left->setVisible(_leftShown);
  if (_leftShown && _left)
    _left->setGeometry(0, 0, leftPixels, height());
  if (_preview)
    _preview->setGeometry(leftPixels, 0, std::max(0, width() - leftPixels), height());
  _divider->setVisible(_leftShown);
  if (_leftShown) {
    const int x0 = int(std::floor(left - 1));
    _divider->setGeometry(x0, 0, 3, height());
    _divider->lineX = left - 0.5 - x0;
    _divider->raise();
    _divider->update();
  }
}

void StudioWorkspace::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

void StudioWorkspace::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  if (_routing)
    return;
  _routing = true;
  // Every pointer event of the window, before any widget has it: the strip
  // lies over the log and the preview, which still get their events.
  kest::KestPointerRouter::of(this)->addClient(
      this, [this](const kest::KestPointerEvent &event, const QList<QWidget *> &path) {
        if (event.kind != kest::KestPointerKind::mouse)
          return;
        // Only over the workspace itself, not a dialog or menu above it;
        // a drag that began here goes on wherever the pointer is.
        if (!_dragging && !path.contains(this)) {
          setStripCursor(false);
          return;
        }
        route(event.type, event.globalPosition, event.button, event.buttons);
      });
}

void StudioWorkspace::route(QEvent::Type type, QPointF globalPosition, Qt::MouseButton button,
                            Qt::MouseButtons buttons) {
  if (!isVisible() || !_leftShown) {
    setStripCursor(false);
    return;
  }
  const QPointF local = QPointF(mapFromGlobal(globalPosition.toPoint()));
  const double left = leftWidth();
  const bool inStrip = local.y() >= 0 && local.y() < height() && local.x() >= left - kHandleWidth / 2 &&
                       local.x() < left + kHandleWidth / 2;
  switch (type) {
  case QEvent::MouseButtonPress:
    if (inStrip && button == Qt::LeftButton) {
      _dragging = true;
      _dragStartX = local.x();
      _dragStartLeft = left;
    }
    break;
  case QEvent::MouseMove:
    if (_dragging && (buttons & Qt::LeftButton) && width() > 0) {
      if (_onFractionChanged)
        _onFractionChanged((_dragStartLeft + local.x() - _dragStartX) / width());
    } else if (_dragging) {
      _dragging = false;
    }
    break;
  case QEvent::MouseButtonRelease:
    if (button == Qt::LeftButton)
      _dragging = false;
    break;
  default:
    break;
  }
  setStripCursor(_dragging || (inStrip && type != QEvent::Leave));
}

void StudioWorkspace::setStripCursor(bool on) {
  if (on == _cursorShown)
    return;
  _cursorShown = on;
  if (on)
    QGuiApplication::setOverrideCursor(Qt::SplitHCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

// Shell ------------------------------------------------------------------------

StudioShell::StudioShell(StudioShellControllers controllers, PreviewPaneFactory previewPane, QWidget *parent)
    : KestWidget(parent), _c(controllers), _previewPane(std::move(previewPane)) {
  if (!_previewPane.make)
    _previewPane = placeholderPreviewPane();
  auto follow = [this](auto *object) {
    if (object)
      connect(object, &std::remove_pointer_t<decltype(object)>::changed, this, &StudioShell::rebuild);
  };
  // The start page reads the session without listening: it is made again
  // when the session changes.
  if (_c.session)
    connect(_c.session, &ProjectSession::changed, this, [this] { _startStale = true; });
  follow(_c.session);
  follow(_c.process);
  follow(_c.theme);
  follow(_c.agent);
  follow(_c.previewMode);
  follow(_c.logView);
  // With a project open the screen is a page named by the project, and
  // holds the focus itself until its browser view or the user takes it.
  kest::installKestAccessible(staticMetaObject.className(), QAccessible::PropertyPage, [](const QWidget *shell) {
    return static_cast<const StudioShell *>(shell)->projectName();
  });
  _agent = _c.agent;
  if (_agent) {
    _agent->setOpenSettingsHook([self = QPointer<StudioShell>(this)] {
      if (self)
        detach(self->showSettings(), QStringLiteral("Settings"));
    });
    _agent->setProperty(kHookOwner, QVariant::fromValue(static_cast<QObject *>(this)));
  }
  rebuild();
}

StudioShell::~StudioShell() {
  if (_agent && _agent->property(kHookOwner).value<QObject *>() == this) {
    _agent->setOpenSettingsHook({});
    _agent->setProperty(kHookOwner, QVariant());
  }
}

bool StudioShell::backgroundAnimation() const {
  const PreviewPhase phase = _c.process->phase();
  return phase != PreviewPhase::ready && phase != PreviewPhase::failed;
}

void StudioShell::ensureProjectParts() {
  if (!_preview)
    _preview = _previewPane.make(_c.process, _c.previewMode);
  if (!_toolbar) {
    _toolbar = new StudioToolbar(
        _c.process->status(), _c.toolchain, _c.process, _c.process, _c.process, _c.editors, _c.cloud,
        {.manageTools = [this] { detach(showSettings(), QStringLiteral("Settings")); },
         .closeProject = [this] { detach(closeProject(), QStringLiteral("Close project")); },
         .showServerLog =
             [this] {
               if (_c.logView)
                 _c.logView->show(ServerLogSource{});
             }},
        this);
  }
  if (!_workspace)
    _workspace = new StudioWorkspace(
        _c.process, _c.logView, [this](double proposed) { setFraction(proposed); }, this);
}

QString StudioShell::projectName() const {
  const std::optional<QString> path = _c.session ? _c.session->projectPath() : std::nullopt;
  return path ? QFileInfo(*path).fileName() : QString();
}

void StudioShell::rebuild() {
  // A listener keeps the name it heard: the next project's page, focused
  // below, is announced under its own name only when told of it first.
  if (const QString name = projectName(); name != _heardName) {
    _heardName = name;
    if (kest::accessibilityListened()) {
      QAccessibleEvent event(this, QAccessible::NameChanged);
      kest::announceAccessibility(&event);
    }
  }
  // The focus the start page held as it goes, which Qt would hand on to
  // the next control or drop, stays with the screen: this page holds it.
  kest::KestFocusScope::setHoldsFocus(this, _c.session->projectPath().has_value());
  if (_start && _c.session->projectPath() && kest::KestFocusable::holdsFocus(_start, QApplication::focusWidget()))
    setFocus(Qt::OtherFocusReason);
  if (!_c.session->projectPath()) {
    _layout = Layout::start;
    // A focus in the parts that go would be handed on by Qt down the
    // window's chain, to some control of the start page, and heard there:
    // the start page takes it first.
    const QWidget *focus = QApplication::focusWidget();
    bool focusGoes = false;
    for (const QWidget *part : {static_cast<QWidget *>(_toolbar), static_cast<QWidget *>(_workspace), _preview.data()})
      focusGoes = focusGoes || (focus && part && (part == focus || part->isAncestorOf(focus)));
    if (!_start || _startStale) {
      // Later: the old page may be handling the press that changed the
      // session.
      if (_start) {
        _start->hide();
        _start->deleteLater();
      }
      _start = new StartPage(*_c.session, [this] { newProject(); }, this);
      _startStale = false;
    }
    _start->show();
    if (focusGoes)
      _start->setFocus(Qt::OtherFocusReason);
    // The next project's pane starts afresh.
    delete _preview;
    if (_toolbar)
      _toolbar->hide();
    if (_workspace)
      _workspace->hide();
    place();
    return;
  }
  if (_start) {
    _start->hide();
    _start->deleteLater();
  }
  _start = nullptr;
  _startStale = true;
  ensureProjectParts();
  // Moving the preview between the workspace and the compact window takes
  // the focus out of it, which Qt hands on: what held it takes it back.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const bool previewHadFocus = focus && _preview->isAncestorOf(focus);
  const bool minimized = _c.previewMode && _c.previewMode->minimized();
  const bool compact = _c.previewMode && _c.previewMode->compactWindow();
  // The focus passes through the parts that go on its way to where it
  // lands: a listener hears where it lands.
  if (compact != (_layout == Layout::compact))
    kest::holdFocusAnnouncements();
  if (compact) {
    _layout = Layout::compact;
    if (_preview->parentWidget() != this)
      _preview->setParent(this);
    _preview->show();
    if (_previewPane.setBackgroundAnimation)
      _previewPane.setBackgroundAnimation(_preview, false);
    _toolbar->hide();
    _workspace->hide();
  } else {
    _layout = Layout::workspace;
    _toolbar->setVisible(!minimized);
    _workspace->show();
    _workspace->setPreview(_preview);
    _workspace->setState(_fraction, _c.logView && _c.logView->visible() && !minimized);
    if (_previewPane.setBackgroundAnimation)
      _previewPane.setBackgroundAnimation(_preview, backgroundAnimation());
  }
  place();
  if (previewHadFocus && focus && focus->isVisible() && QApplication::focusWidget() != focus)
    focus->setFocus(Qt::OtherFocusReason);
}

void StudioShell::place() {
  switch (_layout) {
  case Layout::start:
    if (_start)
      _start->setGeometry(rect());
    break;
  case Layout::compact:
    if (_preview)
      _preview->setGeometry(rect());
    break;
  case Layout::workspace: {
    int top = 0;
    if (_toolbar && _toolbar->isVisibleTo(this)) {
      _toolbar->setGeometry(0, 0, width(), StudioToolbar::kHeight);
      top = StudioToolbar::kHeight;
    }
    if (_workspace)
      _workspace->setGeometry(0, top, width(), std::max(0, height() - top));
    break;
  }
  }
}

void StudioShell::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

void StudioShell::setFraction(double proposed) {
  const double fraction = std::clamp(proposed, kMinFraction, kMaxFraction);
  if (fraction == _fraction)
    return;
  _fraction = fraction;
  rebuild();
}

QCoro::Task<void> StudioShell::showSettings() {
  if (!_c.toolchain || _c.toolchain->needsSetup())
    co_return;
  co_await showSettingsDialog(this, _c.toolchain);
}

void StudioShell::newProject() {
  if (_c.session && _c.toolchain)
    showNewProjectScreen(this, *_c.session, *_c.toolchain);
}

QCoro::Task<void> StudioShell::closeProject() {
  if (_closing || !_c.session->projectPath())
    co_return;
  _closing = true;
  QPointer<StudioShell> self(this);
  BrevixProcessController *process = _c.process;
  ProjectSession *session = _c.session;
  try {
    if (process->canStop())
      co_await process->stop();
    session->closeProject();
  } catch (...) {
    if (self)
      self->_closing = false;
    throw;
  }
  if (self)
    self->_closing = false;
}

} // namespace tarnwick

#include "moc_studio_shell.cpp"
