/*
 * Shows the log tabs over the log they choose. The log view controller holds the choice: a click
 * on a tab only tells the controller, and its change signal brings sync() round to move the header
 * and the log. The same sync() answers changes in the runner's log and in the process state, so
 * tabs, source and empty text are all derived again in one place. The pane's own copies of the tab
 * and the empty text serve to tell what has changed.
 */
#include "app/ui/left_pane.h"

#include "app/theme/app_theme.h"
#include "app/ui/server_log/server_log_view.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

namespace tarnwick {

namespace {

bool listed(const std::vector<TextSegment<LeftPaneTab>> &tabs, const LeftPaneTab &tab) {
  return std::any_of(tabs.begin(), tabs.end(), [&](const auto &segment) { return segment.value == tab; });
}

// Passing both end iterators makes lists of different lengths unequal instead of reading past the
// shorter one. Labels count as well as values, so a renamed app gets its new label.
bool sameTabs(const std::vector<TextSegment<LeftPaneTab>> &a, const std::vector<TextSegment<LeftPaneTab>> &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto &x, const auto &y) { return x.value == y.value && x.label == y.label; });
}

} // namespace

std::vector<TextSegment<LeftPaneTab>> leftPaneTabs(const RunnerLog &log) {
  // The Server tab is added first and unconditionally, so the list is never empty and Server can
  // serve as the fallback selection.
  std::vector<TextSegment<LeftPaneTab>> tabs{{LeftPaneTab{ServerLogSource{}}, QStringLiteral("Server")}};
  for (const FlutterAppLog &app : log.apps())
    tabs.push_back({LeftPaneTab{AppLogSource{app.config.id}}, app.config.name});
  return tabs;
}

LeftPaneHeader::LeftPaneHeader(std::vector<TextSegment<LeftPaneTab>> tabs, LeftPaneTab selected,
                               std::function<void(LeftPaneTab)> onChanged, QWidget *parent)
    : KestWidget(parent), _enabled(tabs.size() > 1) {
  // The tabs are moved into the control here, which is why _enabled is worked out from them in the
  // initialiser list.
  _control = new TextSegmentedControl<LeftPaneTab>(std::move(selected), std::move(tabs), std::move(onChanged),
                                                   /*onMutedSurface=*/true, _enabled);
  _control->setAccessibleName(QStringLiteral("Logs"));
  _scroll = new kest::KestScrollView(kest::Axis::horizontal, _control, this);
}

void LeftPaneHeader::setTabs(std::vector<TextSegment<LeftPaneTab>> tabs, LeftPaneTab selected) {
  _enabled = tabs.size() > 1;
  _control->setInteractive(_enabled);
  // Segments and value are set only when they differ, so the frequent calls from LeftPane::sync()
  // leave an unchanged control alone.
  if (!sameTabs(tabs, _control->segmentValues()))
    _control->setSegments(std::move(tabs));
  if (!(_control->value() == selected))
    _control->setValue(std::move(selected));
}

QSize LeftPaneHeader::sizeHint() const { return {_scroll->sizeHint().width(), kHeight}; }

void LeftPaneHeader::paintEvent(QPaintEvent *) {
  const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this);
  if (!theme)
    return;
  QPainter painter(this);
  painter.fillRect(rect(), kest::toQColor(theme->colorScheme()->muted()));
  const kest::BorderSide side = paneBorderSide(theme->colorScheme()->border());
  painter.fillRect(QRectF(0, height() - side.width, width(), side.width), kest::toQColor(side.color));
}

void LeftPaneHeader::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  // The control at its own height, centred in the bar above the border.
  const int controlHeight = std::min(height() - 1, _control->sizeHint().height());
  // One pixel is kept for the border: in a bar 40 high, a control 28 high starts at (39 - 28) / 2
  // = 5.
  const int top = (height() - 1 - controlHeight) / 2;
  // The tabs are inset by 8 on each side; a bar narrower than 16 gives width 0, not a negative
  // one.
  _scroll->setGeometry(QRect(8, top, std::max(0, width() - 16), controlHeight));
}

std::optional<QString> LeftPane::emptyTextFor(ProcessState state) {
  if (state == ProcessState::starting)
    return QStringLiteral("Waiting for the server to start…");
  if (state == ProcessState::idle)
    return QStringLiteral("The server is not running.");
  // Other states have no text of their own here.
  return std::nullopt;
}

LeftPane::LeftPane(BrevixProcessController *process, LogViewController *logView, QWidget *parent)
    : KestWidget(parent), _process(process), _logView(logView) {
  const std::vector<TextSegment<LeftPaneTab>> tabs = leftPaneTabs(*process->log());
  // If the controller's tab belongs to an app that is not listed, _selected keeps its default,
  // Server, and the controller is not told.
  if (listed(tabs, logView->tab()))
    _selected = logView->tab();
  _header = new LeftPaneHeader(tabs, _selected,
                               [this](LeftPaneTab tab) {
                                 // The controller may be destroyed before the pane, hence the
                                 // check on the QPointer.
                                 if (_logView)
                                   _logView->setTab(std::move(tab));
                               },
                               this);
  _emptyText = emptyTextFor(process->state());
  _log = new ServerLogView(process->log(), _selected.source, logView, _emptyText, this);
  connect(process->log(), &RunnerLog::changed, this, &LeftPane::sync);
  connect(process, &BrevixProcessController::changed, this, &LeftPane::sync);
  connect(logView, &LogViewController::changed, this, &LeftPane::sync);
}

void LeftPane::sync() {
  // Both are QPointers, so they read as null once their objects are gone; the pane then keeps what
  // it last showed.
  if (!_process || !_logView)
    return;
  std::vector<TextSegment<LeftPaneTab>> tabs = leftPaneTabs(*_process->log());
  // The controller's tab stays as it is when its app is gone.
  LeftPaneTab selected = listed(tabs, _logView->tab()) ? _logView->tab() : LeftPaneTab{ServerLogSource{}};
  _header->setTabs(std::move(tabs), selected);
  // The source is handed over only on a real change, as log growth also ends up here and should
  // not reset the view.
  if (!(selected == _selected)) {
    _selected = selected;
    _log->setSource(_selected.source);
  }
  std::optional<QString> empty = emptyTextFor(_process->state());
  if (empty != _emptyText) {
    _emptyText = empty;
    _log->setEmptyText(std::move(empty));
  }
}

void LeftPane::paintEvent(QPaintEvent *) {
  if (const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this)) {
    QPainter painter(this);
    painter.fillRect(rect(), kest::toQColor(theme->colorScheme()->background()));
  }
}

void LeftPane::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _header->setGeometry(0, 0, width(), LeftPaneHeader::kHeight);
  // The log takes what is left under the header, and nothing when the pane is less than 40 high.
  _log->setGeometry(0, LeftPaneHeader::kHeight, width(), std::max(0, height() - LeftPaneHeader::kHeight));
}

} // namespace tarnwick

#include "moc_left_pane.cpp"
