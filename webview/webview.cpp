/*
 * Shows a browser's surface widget inside a Qt view, sends pointer input, focus and size to the
 * browser through its controller, and takes cursor shapes and tooltip texts back. The first show
 * adopts the surface from the texture registry; from then on the view sizes and zooms it, and the
 * destructor hands it back. Size changes gather into one report after the frame, which waits for
 * the browser to be ready before it is sent. The view can be destroyed during a wait or before its
 * controller, so callbacks and waits hold QPointers and test them before use.
 */
#include "webview/webview.h"

#include "core/async/async.h"
#include "engine/texture_registry.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/focus_scope.h"
#include "webview/webview_bridge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

namespace tarnwick::webview {

namespace {

using namespace std::chrono_literals;

constexpr auto kTooltipDelay = 500ms;
constexpr auto kFocusRetry = 50ms;
constexpr int kTooltipLines = 5;

const QString kResizeEventsScript = QStringLiteral(
    "(function () {"
    " window.dispatchEvent(new Event('resize'));"
    " if (window.visualViewport) window.visualViewport.dispatchEvent(new Event('resize'));"
    " window.dispatchEvent(new Event('orientationchange'));"
    "})();");

QFont tooltipFont() {
  QFont font = QApplication::font();
  font.setPixelSize(14);
  return font;
}

// The text in at most five lines of at most `width`, the last one elided.
QStringList tooltipLines(const QString &text, double width) {
  const QFontMetricsF metrics(tooltipFont());
  QTextLayout layout(text, tooltipFont());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides how much text the line takes, so it must be set before the line's length
    // is read.
    line.setLineWidth(width);
    // With four lines stored this is the fifth: it gets everything left from its start, not just
    // what the layout would put on it.
    if (lines.size() == kTooltipLines - 1) {
      // The last line takes the rest, cut to fit with "...".
      QString rest = text.mid(line.textStart()).simplified();
      if (metrics.horizontalAdvance(rest) > width) {
        while (!rest.isEmpty() && metrics.horizontalAdvance(rest + QStringLiteral("...")) > width)
          rest.chop(1);
        rest += QStringLiteral("...");
      }
      lines.append(rest);
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

// White, rounded, a faint shadow, black 14-pixel text inset 8 by 4.
class TooltipEntry : public QWidget {
public:
  TooltipEntry(QStringList lines, QSizeF textSize) : _lines(std::move(lines)), _textSize(textSize) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Text of 100 by 20 gives a box of 116 by 28 at (3, 3). The widest ring reaches 3 * 0.7 = 2.1
    // pixels beyond it, inside the kShadow margin of 3.
    const QRectF box(kShadow, kShadow, _textSize.width() + 16, _textSize.height() + 8);
    // A blur of 2 as three widening rings of the 20 % shadow.
    for (int ring = 3; ring >= 1; --ring) {
      QPainterPath path;
      path.addRoundedRect(box.adjusted(-ring * 0.7, -ring * 0.7, ring * 0.7, ring * 0.7), 4 + ring * 0.7,
                          4 + ring * 0.7);
      // The alpha comes to 17. The filled shapes overlap, so the shade is strongest next to the
      // box, where all three lie on each other, and fades outward.
      painter.fillPath(path, QColor(0, 0, 0, int(255 * 0.2 / 3)));
    }
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, Qt::white);
    painter.setFont(tooltipFont());
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(tooltipFont());
    double y = box.top() + 4 + metrics.ascent();
    for (const QString &line : _lines) {
      painter.drawText(QPointF(box.left() + 8, y), line);
      y += metrics.lineSpacing();
    }
  }

public:
  static constexpr int kShadow = 3;

private:
  QStringList _lines;
  QSizeF _textSize;
};

// The view as one web document; see webview.h.
class WebViewAccessible : public QAccessibleWidget {
public:
  explicit WebViewAccessible(WebView *view) : QAccessibleWidget(view, QAccessible::WebDocument) {}

  // The focus can sit on a widget inside the surface, so both flags come from the view, whose
  // holdsFocus counts its descendants.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto *view = qobject_cast<const WebView *>(object());
    s.focusable = view && view->focusable();
    s.focused = view && view->holdsFocus();
    return s;
  }
  // This and the four overrides below agree that there are no children, so a walk or a hit test
  // ends at the view itself.
  int childCount() const override { return 0; }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessibleInterface *focusChild() const override { return nullptr; }
};

QAccessibleInterface *webViewFactory(const QString &className, QObject *object) {
  if (className != QLatin1String(WebView::staticMetaObject.className()))
    return nullptr;
  auto *view = qobject_cast<WebView *>(object);
  return view ? new WebViewAccessible(view) : nullptr;
}

} // namespace

// ---- WebviewTooltip

WebviewTooltip::WebviewTooltip(QWidget *box) : QObject(box), _box(box) {}

// The pending timer must not fire for a destroyed tooltip. The entry was handed to the window's
// overlay, so it is deleted by hand; `_entry` is null if it went first.
WebviewTooltip::~WebviewTooltip() {
  _timer.cancel();
  delete _entry.data();
}

// In a box of 800 by 600, a text of 100 by 20 with the pointer at (100, 100) goes to (115, 115).
// With the pointer at (700, 590) both limits are passed (840 > 800, 635 > 600) and it goes to
// (675, 570). Right at a limit both formulas give the same place, so the tooltip does not jump
// there. A text larger than the box starts at 0.
QPointF WebviewTooltip::placement(QPointF p, QSizeF box, QSizeF text) {
  const double w = text.width(), h = text.height(), W = box.width(), H = box.height();
  const double top = p.y() + h + 25 > H ? std::max(0.0, H - h - 10) : p.y() + 15;
  const double left = p.x() + w + 40 > W ? std::max(0.0, W - w - 25) : p.x() + 15;
  return {left, top};
}

void WebviewTooltip::showToolTip(const QString &text) {
  if (text.isEmpty()) {
    if (_status == TooltipStatus::prepare)
      _timer.cancel();
    else if (_status == TooltipStatus::shown)
      delete _entry.data();
    _status = TooltipStatus::hide;
    return;
  }
  // A text that comes while another waits or shows is dropped; an empty text must come between.
  // "A" and then "B" within the delay shows "A".
  if (_status != TooltipStatus::hide)
    return;
  _status = TooltipStatus::prepare;
  _text = text;
  _timer = kest::KestClock::singleShot(kTooltipDelay, this, [this] {
    // Set even if insertEntry finds no overlay to draw in; the next empty text then deletes a null
    // entry and returns to hide.
    _status = TooltipStatus::shown;
    insertEntry();
  });
}

void WebviewTooltip::insertEntry() {
  kest::KestOverlay *overlay = _box ? kest::KestOverlay::maybeOf(_box) : nullptr;
  if (!overlay)
    return;
  const QSizeF box = _box->size();
  const QStringList lines = tooltipLines(_text, std::max(0.0, box.width() - 16));
  const QFontMetricsF metrics(tooltipFont());
  double width = 0;
  for (const QString &line : lines)
    width = std::max(width, metrics.horizontalAdvance(line));
  const QSizeF text(std::ceil(width), std::ceil(metrics.lineSpacing() * lines.size()));
  // The position is read after the delay, so the tooltip opens where the pointer is now, not where
  // it was when the text came.
  const QPointF at = placement(_position, box, text);
  auto *entry = new TooltipEntry(lines, text);
  entry->setAccessibleName(_text);
  overlay->insert(entry, _box);
  const int margin = TooltipEntry::kShadow;
  // The entry is placed in the overlay's coordinates, moved back by the margin so that the white
  // box, not its shadow, lands on the chosen point.
  const QPoint origin = _box->mapTo(overlay->root(), at.toPoint());
  entry->setGeometry(origin.x() - margin, origin.y() - margin, int(text.width()) + 16 + 2 * margin,
                     int(text.height()) + 8 + 2 * margin);
  entry->show();
  entry->raise();
  _entry = entry;
}

// ---- WebView

WebView::WebView(WebViewController &controller, QWidget *parent) : QWidget(parent), _controller(&controller) {
  static const bool accessible = [] {
    QAccessible::installFactory(webViewFactory);
    return true;
  }();
  Q_UNUSED(accessible);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAccessibleName(tr("Preview"));
  QPointer<WebView> self(this);
  controller.setOnCursorChanged([self](int type) {
    if (self)
      self->setCursor(cursorShape(type));
  });
  controller.setOnToolTip([self](const QString &text) {
    if (!self)
      return;
    if (!self->_tooltip)
      self->_tooltip = new WebviewTooltip(self);
    self->_tooltip->showToolTip(text);
  });
  // Neither has any effect here.
  controller.setOnFocusedNodeChanged([](bool) {});
  controller.setOnImeCompositionRangeChanged([](int, int, int) {});
  // The focus can land on a widget inside the surface, where this view gets no focus event, so the
  // whole application's changes are heard.
  connect(qApp, &QApplication::focusChanged, this, &WebView::focusChanged);
}

WebView::~WebView() {
  // The browser may outlive this view: it gets its widget back, as it was.
  if (_surface) {
    if (QWidget *keys = _surface->focusProxy()) {
      keys->setFocusPolicy(_keysPolicy);
      keys->setAccessibleName(_keysName);
    }
    _surface->hide();
    // Without this the surface, being a child, would be deleted together with the view.
    _surface->setParent(nullptr);
  }
  if (_controller) {
    _controller->setOnCursorChanged({});
    _controller->setOnToolTip({});
  }
}

Qt::CursorShape WebView::cursorShape(int type) {
  switch (type) {
  case 1:
    return Qt::CrossCursor;
  case 2:
    return Qt::PointingHandCursor;
  case 3:
    return Qt::IBeamCursor;
  case 4:
    return Qt::WaitCursor;
  default:
    return Qt::ArrowCursor;
  }
}

void WebView::adopt() {
  // Set before the lookup: a view tries once, at its first show, even if no surface is found.
  _adopted = true;
  auto *surface = qobject_cast<QWidget *>(engine::textureRegistry().surface(_controller->textureId()));
  if (!surface)
    return;
  surface->hide();
  surface->setParent(this);
  surface->setGeometry(rect());
  surface->setAttribute(Qt::WA_DontShowOnScreen, false);
  // Pointer input goes over the channel; keys reach the page natively.
  surface->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Focus given to the view is passed on to the surface, and from there to the surface's own
  // proxy.
  setFocusProxy(surface);
  _surface = surface;
  // Qt tells of the focus on the widget that takes the keys first: it is
  // heard under the view's name, not as a nameless filler.
  if (QWidget *keys = surface->focusProxy()) {
    // Saved before applyFocusPolicy can overwrite the policy; the destructor and a later
    // setFocusable(true) read it back.
    _keysPolicy = keys->focusPolicy();
    _keysName = keys->accessibleName();
    keys->setAccessibleName(accessibleName());
  }
  applyFocusPolicy();
  applyZoom();
  surface->show();
}

void WebView::applyZoom() {
  if (_surface)
    _surface->setProperty("surfaceZoom", displayScale());
}

void WebView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _window->follow();
  if (_adopted)
    return;
  adopt();
  if (_focusable)
    setFocus(Qt::OtherFocusReason);
  else
    _autofocusPending = true;
  QPointer<WebView> self(this);
  // May run beside a scheduled report; whichever comes second finds the size recorded and sends
  // nothing.
  kest::afterFrame(this, [self] {
    if (self)
      detach(self->reportSurfaceSize(), QStringLiteral("Browser size report"));
  });
}

void WebView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (_surface)
    _surface->setGeometry(rect());
  scheduleSurfaceSizeReport();
}

void WebView::setLayoutSize(std::optional<QSizeF> size, double scale) {
  if (_layoutSize == size && _scale == scale)
    return;
  _layoutSize = size;
  // pagePosition divides by the scale, so zero and negative values become 1.
  _scale = scale > 0 ? scale : 1;
  applyZoom();
  scheduleSurfaceSizeReport();
}

QSizeF WebView::renderedSize() const { return _layoutSize ? *_layoutSize : QSizeF(size()); }

// At a scale of 0.5 a click at (100, 50) in the view is (200, 100) in the page.
QPointF WebView::pagePosition(QPointF local) const { return local / displayScale(); }

void WebView::scheduleSurfaceSizeReport() {
  if (_reportScheduled)
    return;
  _reportScheduled = true;
  QPointer<WebView> self(this);
  kest::afterFrame(this, [self] {
    if (!self)
      return;
    // Cleared before the report starts, so a resize during its waits schedules another.
    self->_reportScheduled = false;
    detach(self->reportSurfaceSize(), QStringLiteral("Browser size report"));
  });
}

QCoro::Task<void> WebView::reportSurfaceSize(bool force) {
  const QSizeF size = renderedSize();
  if (size.isEmpty())
    co_return;
  if (!force && _lastReportedSize == size)
    co_return;
  co_await pushSurfaceSize(size, devicePixelRatioF());
}

// Skips the tests for an empty or repeated size, but the push records it, so a later unforced
// report of it stays quiet.
QCoro::Task<void> WebView::applySurfaceSize(QSizeF size, double devicePixelRatio) {
  co_await pushSurfaceSize(size, devicePixelRatio);
}

QCoro::Task<void> WebView::pushSurfaceSize(QSizeF size, double devicePixelRatio) {
  // Set before the wait, so the same size reported meanwhile sends nothing.
  _lastReportedSize = size;
  // The view may be gone after a wait. What is needed later is held in locals, and no member is
  // touched below the first co_await.
  QPointer<WebViewController> controller = _controller;
  if (!controller)
    co_return;
  co_await controller->ready();
  if (!controller)
    co_return;
  co_await controller->setSize(size, devicePixelRatio);
  // Started only after setSize was answered, so the page does not hear of a resize the browser has
  // not taken yet.
  if (controller)
    detach(controller->executeJavaScript(kResizeEventsScript), QStringLiteral("Browser resize events"));
}

void WebView::setFocusable(bool focusable) {
  if (focusable == _focusable)
    return;
  _focusable = focusable;
  // Covered while it has the focus, it takes it back once uncovered.
  if (!focusable && holdsFocus()) {
    QApplication::focusWidget()->clearFocus();
    _autofocusPending = true;
  }
  applyFocusPolicy();
  // The pending flag is used up only when the view becomes focusable, and then even if the test
  // below refuses the focus: one attempt.
  if (focusable && std::exchange(_autofocusPending, false)) {
    // Nothing has it, or only a page that holds it while no control does.
    const QWidget *focus = QApplication::focusWidget();
    if (isVisible() && (!focus || focus->window() != window() || kest::KestFocusScope::holdsFocus(focus)))
      setFocus(Qt::OtherFocusReason);
  }
}

void WebView::applyFocusPolicy() {
  setFocusPolicy(_focusable ? Qt::StrongFocus : Qt::NoFocus);
  // The widget that takes the keys is the surface's own focus widget: Tab
  // reaches that one, not this view.
  if (QWidget *keys = _surface ? _surface->focusProxy() : nullptr)
    keys->setFocusPolicy(_focusable ? _keysPolicy : Qt::NoFocus);
}

bool WebView::holdsFocus() const {
  const QWidget *focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

void WebView::focusChanged(QWidget *old, QWidget *now) {
  const bool was = old && (old == this || isAncestorOf(old));
  const bool is = now && (now == this || isAncestorOf(now));
  // A move within the view, as from the surface to a widget in it, makes both flags true and is
  // not passed on; entering or leaving is.
  if (was == is)
    return;
  if (_controller)
    detach(_controller->setClientFocus(is), QStringLiteral("Browser focus"));
  // Qt tells of the engine's widget that took the keys, right after this
  // signal; the focus listeners hear next that it is this view.
  if (is && QAccessible::isActive())
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!holdsFocus())
            return;
          QAccessibleEvent event(this, QAccessible::Focus);
          QAccessible::updateAccessibility(&event);
        },
        Qt::QueuedConnection);
}

void WebView::mousePressEvent(QMouseEvent *event) {
  // With the focus already here no focus change will follow to tell the browser, so it is told
  // directly; otherwise setFocus leads to focusChanged, which tells it.
  if (holdsFocus()) {
    detach(_controller->setClientFocus(true), QStringLiteral("Browser focus"));
  } else {
    setFocus(Qt::MouseFocusReason);
    QPointer<WebView> self(this);
    kest::KestClock::singleShot(kFocusRetry, this, [self] {
      if (self && !self->holdsFocus())
        self->setFocus(Qt::MouseFocusReason);
    });
  }
  detach(_controller->cursorClickDown(pagePosition(event->position())), QStringLiteral("Browser input"));
  event->accept();
}

void WebView::mouseReleaseEvent(QMouseEvent *event) {
  detach(_controller->cursorClickUp(pagePosition(event->position())), QStringLiteral("Browser input"));
  event->accept();
}

void WebView::mouseMoveEvent(QMouseEvent *event) {
  if (event->buttons() != Qt::NoButton) {
    detach(_controller->cursorDragging(pagePosition(event->position())), QStringLiteral("Browser input"));
  } else {
    detach(_controller->cursorMove(pagePosition(event->position())), QStringLiteral("Browser input"));
    // The tooltip is placed in the displayed box, so it gets the view's own position, not the
    // page's.
    if (_tooltip)
      _tooltip->setPosition(event->position());
  }
  event->accept();
}

void WebView::wheelEvent(QWheelEvent *event) {
  const QPoint delta = event->angleDelta();
  detach(_controller->setScrollDelta(pagePosition(event->position()), delta.x(), delta.y()),
         QStringLiteral("Browser input"));
  event->accept();
}

} // namespace tarnwick::webview

#include "moc_webview.cpp"
