/*
 * Shows the server's status as a small mark, optionally with a message beside it and a tooltip for
 * whatever the message doesn't say. A notification from the status view or a timed re-check reads
 * the status afresh and works out the tooltip text. The widget tree is built anew only when its
 * shape or an open tip requires it; otherwise the new status is applied to the existing widgets.
 * Building the tree leaves it without status, so applying the status has to follow.
 */
#include "app/ui/server_log/server_status_indicator.h"

#include "app/theme/app_theme.h"
#include "core/async/deadline.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;

namespace {

QAccessibleInterface *indicatorAccessible(const QString &className, QObject *object) {
  if (className != QLatin1String(ServerStatusIndicator::staticMetaObject.className()))
    return nullptr;
  auto *widget = qobject_cast<QWidget *>(object);
  // Announced as static text under the accessible name that is updated with the status.
  return widget ? new QAccessibleWidget(widget, QAccessible::StaticText) : nullptr;
}

void installIndicatorAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(indicatorAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}


// The small style at medium weight, in the foreground where it sets no
// colour.
TextStyle messageStyle(const KestThemeData &theme) {
  TextStyle style = medium(theme.textTheme()->small());
  if (!style.color)
    style.color = theme.colorScheme()->foreground();
  return style;
}

} // namespace

// The 14 by 14 box of the dot: a circle when running, a rounded square when
// stopped, the kit's spinner when busy.
class ServerStatusIndicator::Dot : public KestWidget {
public:
  explicit Dot(QWidget *parent) : KestWidget(parent) {}
  // The spinner is a child widget placed here, so it must exist before the call; a null one means
  // there is nothing to place. In a box of 14 its 12 pixels start at 1.
  void setKind(ServerStatusKind kind, KestSpinner *spinner) {
    _kind = kind;
    if (spinner) {
      const int s = 12;
      spinner->setGeometry((kDotBox - s) / 2, (kDotBox - s) / 2, s, s);
    }
    update();
  }
  QSize sizeHint() const override { return QSize(kDotBox, kDotBox); }

protected:
  void paintEvent(QPaintEvent *) override {
    // The spinner draws itself in this state, so the box beneath it stays blank.
    if (_kind == ServerStatusKind::busy)
      return;
    const KestThemeData::Ptr theme = KestTheme::forWidget(this);
    if (!theme)
      return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF dot((kDotBox - 8) / 2.0, (kDotBox - 8) / 2.0, 8, 8);
    if (_kind == ServerStatusKind::running) {
      painter.setBrush(toQColor(successColor(*theme->colorScheme())));
      painter.drawEllipse(dot);
    } else {
      painter.setBrush(toQColor(theme->colorScheme()->destructive()));
      painter.drawRoundedRect(dot, 2, 2);
    }
  }

private:
  ServerStatusKind _kind = ServerStatusKind::stopped;
};

// The dot and the message, placed by hand on every resize.
class ServerStatusIndicator::Row : public KestWidget {
public:
  // Takes over the dot, which is made without a parent, so the two are destroyed together.
  explicit Row(Dot *dot, QWidget *parent = nullptr) : KestWidget(parent), dot(dot) { dot->setParent(this); }
  Dot *dot;
  KestText *message = nullptr;
  double labelLineHeight = 0;

  QSize sizeHint() const override {
    int width = kDotBox, height = kDotBox;
    if (message) {
      const QSize text = message->sizeHint();
      width += kMessageGap + text.width();
      // The label's line height is fractional and rounded up: a text 20 high beside a line of 22.4
      // asks for 23.
      height = std::max({height, text.height(), int(std::ceil(labelLineHeight))});
    }
    return QSize(width, height);
  }
  // Only the dot's width is insisted on, so a narrow parent can shorten the message with an
  // ellipsis or squeeze it out. The full height is still required.
  QSize minimumSizeHint() const override { return QSize(kDotBox, sizeHint().height()); }
  // Called directly as well as on resize, because a new text or line height can move things while
  // the row keeps its size.
  void relayout() {
    const int h = height();
    dot->setGeometry(0, (h - kDotBox) / 2, kDotBox, kDotBox);
    if (message) {
      const int textHeight = message->sizeHint().height();
      const int x = kDotBox + kMessageGap;
      double top = (h - textHeight) / 2.0;
      if (labelLineHeight > textHeight) {
        // Where the message's baseline would be in the taller line box.
        const TextStyle own = message->resolvedStyle();
        TextStyle taller = own;
        // A style's height is a multiple of its font size: a line of 24 with a font of 14 gives
        // about 1.71. The difference between the two baselines then shifts the message to line up
        // with a neighbouring label's text.
        taller.height = labelLineHeight / own.fontSize.value_or(14);
        top = (h - labelLineHeight) / 2.0 + lineBoxOf(taller).baseline - lineBoxOf(own).baseline;
      }
      message->setGeometry(x, int(std::lround(top)), std::max(0, width() - x), textHeight);
      // The dot stays centred on the message.
      dot->move(0, int(std::lround(top + (textHeight - kDotBox) / 2.0)));
    }
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    relayout();
  }
};

ServerStatusIndicator::ServerStatusIndicator(ServerStatusView *view, bool showMessage, QWidget *parent)
    : KestWidget(parent), _view(nullptr), _showMessage(showMessage), _inner(new KestSingleChildHost(nullptr, this)) {
  installIndicatorAccessible();
  ServerStatusIndicator::refresh();
  // Runs the first rebuild, after the inner theme has been set up if a theme was found.
  setView(view);
}

ServerStatusIndicator::~ServerStatusIndicator() {
  // Deleted here rather than left to the parent's cleanup, which would come after this class's
  // members are gone; a callback in between would use them.
  delete _recheck;
  delete _listening;
}

void ServerStatusIndicator::setView(ServerStatusView *view) {
  // The same view is skipped only while a listener exists. The constructor may pass null, which
  // equals the initial view, and still needs to get through to build the widgets.
  if (view == _view && _listening)
    return;
  delete _listening;
  _listening = nullptr;
  _view = view;
  if (_view) {
    _listening = new QObject(this);
    _view->listen(_listening, [this] { rebuild(); });
  }
  rebuild();
}

void ServerStatusIndicator::setLabelLineHeight(double height) {
  if (height == _labelLineHeight)
    return;
  // Kept here as well as in the row, because a later restructure makes a new row and copies the
  // value into it.
  _labelLineHeight = height;
  if (_row) {
    _row->labelLineHeight = height;
    _row->updateGeometry();
    _row->relayout();
  }
  updateGeometry();
}

QString ServerStatusIndicator::accessibleText() const { return QStringLiteral("Server: ") + _status.title; }

void ServerStatusIndicator::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    // The width limit for tooltips applies below the inner host alone; the theme around this
    // widget is left as it is.
    KestThemeData::Ptr inner = theme->copyWith(
        {.tooltipTheme = theme->tooltipTheme()->copyWith({.maxWidth = kTooltipMaxWidth})});
    if (_innerTheme) {
      _innerTheme->setData(std::move(inner));
    } else {
      _innerTheme = new KestTheme(_inner, std::move(inner));
      // What was built before there was a theme reads it from now on.
      if (_row) {
        restructure(bool(_tooltip));
        applyStatus();
      }
    }
    if (_message)
      _message->setStyle(messageStyle(*theme));
  }
  KestWidget::refresh();
}

void ServerStatusIndicator::rebuild() {
  ++_builds;
  _status = _view ? _view->serverStatus() : ServerStatus{};

  // One pending re-check at most; a rebuild replaces it.
  delete _recheck;
  _recheck = nullptr;
  // A status that can change with time alone names a delay. The slack is added so that the next
  // read falls after that moment and not right on it.
  if (_status.recheckAfter) {
    _recheck = new QObject(this);
    singleShotAfter(*_status.recheckAfter + kRecheckSlack, _recheck, [this] { rebuild(); });
  }

  // The title goes into the tooltip when no message shows it. With the message visible and no
  // detail, the text is empty and there is no tooltip at all.
  QStringList lines;
  if (!_showMessage)
    lines << _status.title;
  if (_status.detail)
    lines << *_status.detail;
  const QString text = lines.join(QLatin1Char('\n'));
  const bool withTooltip = !text.isEmpty();
  const bool tipShown = _tooltip && _tooltip->tip();
  const bool textChanged = text != _tooltipText;
  _tooltipText = text;
  // An open tip was built from the old text, so a changed text needs a new one. A closed tip can
  // stay, as its builder reads the current text when it runs. The first call has no row yet and
  // always builds.
  if (!_row || withTooltip != bool(_tooltip) || (tipShown && textChanged))
    restructure(withTooltip);
  applyStatus();
}

void ServerStatusIndicator::applyStatus() {
  // A spinner that is already there is kept, so repeated busy updates don't start it again.
  if (_status.kind == ServerStatusKind::busy) {
    if (!_spinner) {
      _spinner = new KestSpinner({.size = 12}, _dot);
      _spinner->show();
    }
  } else if (_spinner) {
    delete _spinner;
    _spinner = nullptr;
  }
  _dot->setKind(_status.kind, _spinner);
  if (_message)
    _message->setText(_status.title);
  setAccessibleNameIfChanged(this, accessibleText());
  _row->updateGeometry();
  // The row may get no resize event when just the text changed, so its children are placed here
  // explicitly.
  _row->relayout();
  updateGeometry();
}

void ServerStatusIndicator::restructure(bool withTooltip) {
  // The spinner belongs to the old dot and would be left dangling once the old tree is replaced,
  // so it goes first. The pointers cleared below refer to that same tree.
  delete _spinner;
  _spinner = nullptr;
  _tooltip = nullptr;
  _detector = nullptr;
  _dot = new Dot(nullptr);
  _row = new Row(_dot);
  _row->labelLineHeight = _labelLineHeight;
  _message = nullptr;
  if (_showMessage) {
    _message = new KestText({.maxLines = 1, .softWrap = false, .overflow = TextOverflow::ellipsis}, _row);
    _row->message = _message;
    _message->setObjectName(QStringLiteral("server-status-message"));
    // Without a theme the message stays unstyled for now; the refresh that first finds one
    // rebuilds the tree.
    if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false))
      _message->setStyle(messageStyle(*theme));
  }
  if (withTooltip) {
    // From the outside in, the host holds the tooltip, which wraps the detector, which wraps the
    // row.
    _detector = new KestGestureDetector(_inner);
    _detector->setChild(_row);
    _tooltip = new KestTooltip(_detector, [this] { return new KestText({.text = _tooltipText}); }, _inner);
    _inner->setChild(_tooltip);
  } else {
    _inner->setChild(_row);
  }
}

// Before the first build there is no row, and the dot's box stands in for it.
QSize ServerStatusIndicator::sizeHint() const { return _row ? _row->sizeHint() : QSize(kDotBox, kDotBox); }

QSize ServerStatusIndicator::minimumSizeHint() const {
  return _row ? _row->minimumSizeHint() : QSize(kDotBox, kDotBox);
}

void ServerStatusIndicator::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  placeBox(_inner, box());
}

} // namespace tarnwick

#include "moc_server_status_indicator.cpp"
