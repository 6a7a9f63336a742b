/*
 * Lays out and paints a tinted box with an icon and a message and, when the log has text, a
 * scrolling log and a copy button. A refresh creates or drops the log's widgets, then sets the
 * looks and texts, and places everything last, since the layout measures the styled text. One
 * layout function serves both the placing and the height asked of the parent, so the two agree.
 * Copying sets a flag that the button shows, and new props clear it.
 */
#include "app/widgets/error_banner.h"

#include "app/theme/app_theme.h"
#include "app/widgets/copy_button_p.h"
#include "kest/src/raw_components/overflow_fade.h"
#include "app/widgets/selectable_text_p.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/shadow.h"
#include "kest/src/utils/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;

namespace {
constexpr int kPaddingX = 12;
constexpr int kPaddingY = 10;
constexpr int kGap = 8;
constexpr int kBannerIconSize = 14;
const QString kCopyTip = QStringLiteral("Copy error and output");

// An empty text counts as absent, so it neither opens the log box nor wins over the other text
// when copying.
bool present(const std::optional<QString> &text) { return text && !text->isEmpty(); }

constexpr double kFillOpacity = 0.08;

// Flattens a translucent ink onto the ground: at opacity 0.08 the result lies 8% of the way from
// the ground to the opaque ink. Contrast is then measured on the colour as it is seen.
Color opaqueOver(Color ink, Color ground) { return Color::lerp(ground, ink.withAlpha(255), ink.opacity()); }

// The log's small text keeps the colour around it where that reads on the
// banner's wash (WCAG AA, 4.5:1), else is drawn nearer the foreground,
// just as far as it must.
Color legibleOn(Color ink, Color toward, Color ground) {
  Color shown = opaqueOver(ink, ground);
  const Color target = opaqueOver(toward, ground);
  // Each step mixes in 5% more of the target, starting from the original ink and not from the last
  // mix, and the loop stops at the first that reaches 4.5. Step 20 is the target itself, returned
  // even if it stays below 4.5.
  for (int step = 1; step <= 20 && Color::contrast(shown, ground) < 4.5; ++step)
    shown = Color::lerp(opaqueOver(ink, ground), target, step / 20.0);
  return shown;
}
} // namespace

struct ErrorBanner::Boxes {
  QRect icon, message, copy, log;
  int height = 0;
};

ErrorBanner::ErrorBanner(Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent),
      _icon(new KestIcon({.icon = kAlertIcon, .size = double(kBannerIconSize)}, this)),
      _message(new SelectableText(this)), _messageMenu(withTextMenu(_message)) {
  _messageMenu->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The message wraps, so the height has to be worked out from the width a layout gives.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refresh();
}

std::optional<QString> ErrorBanner::copyLog(const Props &props) {
  if (present(props.output))
    return props.output;
  if (present(props.log))
    return props.log;
  return std::nullopt;
}

QString ErrorBanner::copyText(const Props &props) {
  const std::optional<QString> log = copyLog(props);
  if (!log)
    return props.message;
  return props.message + QStringLiteral("\n\n```\n") + *log + QStringLiteral("\n```");
}

void ErrorBanner::copy() {
  // The write is done when setText returns, so nothing can outlive the
  // banner here.
  QGuiApplication::clipboard()->setText(copyText(props()));
  _copied = true;
  refresh();
}

bool ErrorBanner::hasLog() const { return present(props().log); }

void ErrorBanner::propsChanged(const Props &) {
  // Every field is one of the three texts.
  _copied = false;
}

void ErrorBanner::refresh() {
  // The four log pointers are set together and cleared together, so in the layout code a test of
  // one stands for all of them.
  if (hasLog() && !_log) {
    _log = new SelectableText;
    _logMenu = withTextMenu(_log);
    _logBox = new KestScrollView(Axis::vertical, _logMenu, this);
    new kest::KestOverflowFade(_logBox, _logBox->position());
    // Qt keeps a child hidden when it is added to a parent already on screen, so it is shown
    // explicitly.
    _logBox->show();
    _copy = new CopyButton(kCopyTip, this);
    _copy->setOnPressed([this] { copy(); });
    _copy->show();
  } else if (!hasLog() && _log) {
    // Hidden now and gone after the event that dropped the log.
    for (QWidget *gone : std::initializer_list<QWidget *>{_logBox, _copy}) {
      gone->hide();
      gone->deleteLater();
    }
    // Cleared before the layout below runs, which must not measure or place widgets that wait for
    // deletion.
    _log = nullptr;
    _logMenu = nullptr;
    _logBox = nullptr;
    _copy = nullptr;
  }

  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestColorScheme &scheme = *theme->colorScheme();
    const TextStyle ambient = KestDefaultTextStyle::of(this);
    TextStyle message = theme->textTheme()->muted();
    message.color = scheme.destructive();
    _message->setLook(ambient.merge(message), scheme.selection());
    _icon->setColor(scheme.destructive());
    if (_log) {
      TextStyle log = theme->textTheme()->muted();
      log.fontFamily = kMonoFont;
      log.fontSize = 10.5;
      log.height = 1.4;
      TextStyle shown = ambient.merge(log);
      // The wash as it looks on the scheme's background, at the opacity paintEvent fills with; the
      // log's colour is tested against this.
      const Color ground = opaqueOver(scheme.destructive().withOpacity(kFillOpacity), scheme.background());
      shown.color = legibleOn(shown.color.value_or(scheme.foreground()), scheme.foreground(), ground);
      _log->setLook(shown, scheme.selection());
    }
  }
  _message->setText(props().message);
  if (_log) {
    _log->setText(*props().log);
    const double line = _message->lineHeight();
    _copy->setButtonProps({.semanticsLabel = kCopyTip,
                           .width = line,
                           .height = line,
                           .padding = EdgeInsets::zero()});
    _copy->setCopied(_copied);
  }
  // New texts can change the split between message and log without a resize, so the children are
  // placed here too.
  place();
  KestWidget::refresh();
}

// With a width of 300 and a 20-pixel line, the inner area runs from 12 to 288. The message starts
// at 34 (12 + 14 + 8) and is 254 wide, or 226 when the copy button takes 20 and a gap of 8.
ErrorBanner::Boxes ErrorBanner::layoutFor(int width) const {
  Boxes boxes;
  const int line = ceilPixels(_message->lineHeight());
  const int inner = std::max(0, width - 2 * kPaddingX);
  const int right = kPaddingX + inner;
  // The icon's box is one line high, so it sits on the first line.
  boxes.icon = QRect(kPaddingX, kPaddingY, kBannerIconSize, line);
  const int messageLeft = kPaddingX + kBannerIconSize + kGap;
  const int messageRight = _copy ? right - kGap - line : right;
  const int messageWidth = std::max(0, messageRight - messageLeft);
  boxes.message =
      QRect(messageLeft, kPaddingY, messageWidth, _message->heightForWidth(messageWidth));
  // At least one line, so the icon and the button have room beside an empty message.
  int y = kPaddingY + std::max(line, boxes.message.height());
  if (_copy)
    boxes.copy = QRect(right - line, kPaddingY, line, line);
  if (_log) {
    y += kGap;
    boxes.log = QRect(kPaddingX, y, inner, std::min(_log->heightForWidth(inner), logBoxLimit()));
    y += boxes.log.height();
  }
  boxes.height = y + kPaddingY;
  return boxes;
}

int ErrorBanner::logBoxLimit() const {
  // Whole lines: a sliver of the next one would look like a smudge.
  const double line = _log->lineHeight();
  if (line <= 0)
    return kLogMaxHeight;
  // A line of 14.7 goes 10.2 times into 150, so 10 lines are kept and the box is 147 high. The
  // small addition stops rounding error from losing a line when the lines fill the limit exactly.
  const double lines = std::floor(kLogMaxHeight / line + 1e-6);
  return int(std::floor(lines * line + 1e-6));
}

void ErrorBanner::place() {
  const Boxes boxes = layoutFor(box().width());
  const QPoint origin = box().topLeft();
  placeBox(_icon, boxes.icon.translated(origin));
  placeBox(_messageMenu, boxes.message.translated(origin));
  if (_copy)
    placeBox(_copy, boxes.copy.translated(origin));
  if (_logBox)
    placeBox(_logBox, boxes.log.translated(origin));
}

QSize ErrorBanner::sizeHint() const {
  const int line = ceilPixels(_message->lineHeight());
  int width = 2 * kPaddingX + kBannerIconSize + kGap + _message->sizeHint().width();
  if (_copy)
    width += kGap + line;
  // The log sits below the message row, so the wider of the two decides, not their sum.
  if (_log)
    width = std::max(width, 2 * kPaddingX + _log->sizeHint().width());
  return QSize(width, heightForWidth(width));
}

QSize ErrorBanner::minimumSizeHint() const {
  return QSize(2 * kPaddingX + kBannerIconSize + kGap,
               2 * kPaddingY + ceilPixels(_message->lineHeight()));
}

int ErrorBanner::heightForWidth(int width) const { return layoutFor(width).height; }

void ErrorBanner::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

void ErrorBanner::paintEvent(QPaintEvent *) {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  if (!theme)
    return;
  const Color destructive = theme->colorScheme()->destructive();
  BoxDecoration decoration;
  decoration.color = destructive.withOpacity(kFillOpacity);
  decoration.border =
      KestBoxBorder(BoxBorder::all(BorderSide{.color = destructive.withOpacity(0.35), .width = 1}));
  decoration.borderRadius = theme->radii().md;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  decoration.paint(painter, QRectF(box()),
                   layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr);
}

} // namespace tarnwick

#include "moc_error_banner.cpp"
