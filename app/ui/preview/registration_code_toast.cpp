/*
 * Shows a verification code on one line with a copy button and a close button, on a card with a
 * border and shadow that it paints itself. The inner code line measures, shortens and draws the
 * text, while the toast places its children by hand in layOut. A press on Copy writes the
 * clipboard, switches the label through setCopied and starts a timer that switches it back. A
 * changed code, label, theme or size leads to a new layout.
 */
#include "app/ui/preview/registration_code_toast.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/shadow.h"
#include "kest/src/utils/text.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

namespace tarnwick {
using namespace kest;

namespace {

constexpr IconData kKeyIcon{0xE10F};
constexpr IconData kCopyIcon{0xE09E};
constexpr IconData kCopiedIcon{0xE06C};
constexpr IconData kCloseIcon{0xE1B2};
constexpr double kIconSize = 16;
constexpr double kButtonIconSize = 14;
constexpr int kTextGap = 10;
constexpr int kButtonGap = 4;
constexpr int kPadStart = 14;
constexpr int kPadEnd = 6;
constexpr int kPadY = 6;
constexpr double kFontSize = 13;
constexpr auto kCopiedFor = std::chrono::seconds(2);

const QString kPrefix = QStringLiteral("Verification code ");

const ShadowList &toastShadows() {
  static const ShadowList shadows =
      makeShadows({{.color = Color(0x47000000), .offset = {0, 6}, .blurRadius = 18}});
  return shadows;
}

} // namespace

// "Verification code " and the code in semibold monospace, on one line that
// ends in an ellipsis when it does not fit. It sets its text on the baseline
// of `peer`, the Copy label, whose line box the button's text style sets.
class RegistrationCodeToast::CodeLine : public KestWidget {
public:
  CodeLine(const KestText *peer, QWidget *parent) : KestWidget(parent), _peer(peer) {}

  void setCode(const QString &code) {
    _code = code;
    // The accessible name carries the full code, even where the drawn text is cut short.
    setAccessibleName(kPrefix + code);
    updateGeometry();
    update();
  }
  // The text as it reads at the current width.
  const QString &code() const { return _code; }
  QString shownText() const {
    const auto [prefix, code] = fitted();
    return prefix + code;
  }

  QSize sizeHint() const override {
    const QFontMetricsF plain(plainFont()), mono(codeFont());
    // Rounded up because fitted compares the fractional text width with the whole-pixel widget
    // width: text 203.4 wide needs 204, and at 203 it would be shortened.
    return QSize(int(std::ceil(plain.horizontalAdvance(kPrefix) + mono.horizontalAdvance(_code))),
                 int(std::ceil(std::max({lineBox(), plain.height(), mono.height()}))));
  }
  // The zero width lets the toast squeeze this line first; the height stays, as the text never
  // wraps.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setPen(toQColor(style().color.value_or(kBlack)));
    const auto [prefix, code] = fitted();
    const QFontMetricsF plain(plainFont());
    // The peer's baseline, where kit text places it in its line box.
    const double baseline =
        mapFrom(parentWidget(), _peer->mapTo(parentWidget(), QPoint(0, 0))).y() + lineBoxOf(style()).baseline;
    painter.setFont(plainFont());
    painter.drawText(QPointF(0, baseline), prefix);
    painter.setFont(codeFont());
    // The code starts where the prefix ends. When fitted has put the shortened whole into the
    // prefix, the code is empty and nothing is drawn here.
    painter.drawText(QPointF(plain.horizontalAdvance(prefix), baseline), code);
  }

private:
  // The ambient style at 13 in the foreground colour.
  TextStyle style() const {
    TextStyle style = KestDefaultTextStyle::of(this, false);
    style.fontSize = kFontSize;
    // Line height and leading come from the Copy label, so that both texts compute the same
    // baseline within their line boxes.
    style.height = _peer->resolvedStyle().height;
    style.leadingDistribution = _peer->resolvedStyle().leadingDistribution;
    if (auto theme = KestTheme::maybeOf(this, false))
      style.color = theme->colorScheme()->foreground();
    return style;
  }
  double lineBox() const {
    // A set height is a multiple of the font size, so 1.5 gives 19.5; without one the font's own
    // height counts.
    const TextStyle style = this->style();
    return style.height ? kFontSize * *style.height : QFontMetricsF(toQFont(style)).height();
  }
  QFont plainFont() const { return toQFont(style()); }
  QFont codeFont() const {
    TextStyle style = semibold(this->style());
    style.fontFamily = kMonoFont;
    return toQFont(style);
  }
  // Splits the text into a plain and a monospace part that fit the width. With a prefix of 115, a
  // code of 50 and an ellipsis of 8, a width of 200 shows both in full; 140 keeps the prefix and
  // shortens the code to 25; 120 has no room for prefix and ellipsis, so the whole string is
  // shortened in the plain font and the code part stays empty.
  std::pair<QString, QString> fitted() const {
    const QFontMetricsF plain(plainFont()), mono(codeFont());
    const double prefixWidth = plain.horizontalAdvance(kPrefix);
    if (prefixWidth + mono.horizontalAdvance(_code) <= width())
      return {kPrefix, _code};
    if (prefixWidth + mono.horizontalAdvance(QStringLiteral("…")) <= width())
      return {kPrefix, mono.elidedText(_code, Qt::ElideRight, width() - prefixWidth)};
    return {plain.elidedText(kPrefix + _code, Qt::ElideRight, width()), {}};
  }

  const KestText *_peer;
  QString _code;
};

// The label is created before the code line, which keeps a pointer to it as its baseline peer, and
// is then handed to the copy button. Members are initialised in the order of their declaration, so
// that order in the class must stay.
RegistrationCodeToast::RegistrationCodeToast(QString code, std::function<void()> onDismiss, QWidget *parent)
    : KestWidget(parent), _code(std::move(code)), _onDismiss(std::move(onDismiss)),
      _icon(new KestIcon({.icon = kKeyIcon, .size = kIconSize}, this)),
      _copyIcon(new KestIcon({.icon = kCopyIcon, .size = kButtonIconSize})),
      // The code line's size, so the label reads as part of that line.
      _copyLabel(new KestText({.text = QStringLiteral("Copy"), .style = TextStyle{.fontSize = kFontSize}})),
      _line(new CodeLine(_copyLabel, this)),
      _copyButton(new KestButton({.variant = KestButtonVariant::ghost, .size = KestButtonSize::sm},
                                 _copyLabel, this)),
      _dismissButton(new KestButton({.variant = KestButtonVariant::ghost, .size = KestButtonSize::sm},
                                    new KestIcon({.icon = kCloseIcon, .size = kButtonIconSize}), this)) {
  _copyButton->setLeading(_copyIcon);
  _copyButton->setOnPressed([this] { copy(); });
  _dismissButton->setAccessibleName(tr("Dismiss verification code"));
  _dismissButton->setOnPressed([this] {
    if (_onDismiss)
      _onDismiss();
  });
  _line->setCode(_code);
  // The text is read from the widget when asked for, so a code set later is announced without
  // registering again.
  installKestAccessible(staticMetaObject.className(), QAccessible::AlertMessage, [](const QWidget *widget) {
    return kPrefix + static_cast<const RegistrationCodeToast *>(widget)->code();
  });
  // The shadow falls outside the card, so its reach is declared as overflow beyond the box.
  setPaintOverflow(QMarginsF(0, 0, 0, 0) + outerShadowExtent(*toastShadows()));
  refresh();
}

RegistrationCodeToast::~RegistrationCodeToast() { _resetTimer.cancel(); }

QWidget *RegistrationCodeToast::codeLine() const { return _line; }

QString RegistrationCodeToast::shownText() const { return _line->shownText(); }

void RegistrationCodeToast::setCode(const QString &code) {
  if (code == _code)
    return;
  _code = code;
  _line->setCode(code);
  // The timer belongs to the copy of the old code. It is stopped here so that it cannot cut short
  // a "Copied" shown for the new one.
  _resetTimer.cancel();
  setCopied(false);
  // setCopied returns early when "Copy" was already showing, so the layout for the new code is
  // asked for here as well.
  layOut();
}

void RegistrationCodeToast::copy() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard)
    return;
  clipboard->setText(_code);
  // Reading the clipboard back tells whether the write took hold. If it did not, the label and a
  // running timer stay as they are.
  if (clipboard->text() != _code)
    return;
  setCopied(true);
  // Each press starts the two seconds afresh: after presses at 0 and 1.5 seconds, "Copied" lasts
  // until 3.5. Without the cancel, the first timer would end it at 2.
  _resetTimer.cancel();
  _resetTimer = KestClock::singleShot(kCopiedFor, this, [this] { setCopied(false); });
}

void RegistrationCodeToast::setCopied(bool copied) {
  if (copied == _copied)
    return;
  _copied = copied;
  _copyIcon->setIcon(copied ? kCopiedIcon : kCopyIcon);
  _copyLabel->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
  updateGeometry();
  layOut();
}

// The copy button's slot is as wide as its widest label, so "Copied" takes
// the place of "Copy" without moving or crowding the close button.
// The button's own part beside its label is read while it shows "Copy":
// its size follows a new label only a turn later.
int RegistrationCodeToast::copySlotWidth() const {
  const QFontMetricsF metrics(toQFont(_copyLabel->resolvedStyle()));
  const double copy = metrics.horizontalAdvance(QStringLiteral("Copy"));
  // With a button hint of 60 and "Copy" 30.2 wide, the button's own part is 60 - 31 = 29; if
  // "Copied" is 45.5 wide, the slot is 29 + 46 = 75 in both states. The constructor's refresh
  // measures this part before a copy can happen, so the kept value is set by then.
  if (!_copied)
    _copyChrome = _copyButton->sizeHint().width() - int(std::ceil(copy));
  return _copyChrome + int(std::ceil(std::max(copy, metrics.horizontalAdvance(QStringLiteral("Copied")))));
}

// The fixed parts add up to 50. With a line of 200, a slot of 75 and a close button of 34 the
// width is 359; a line of 260 would make 419 and is capped at 380, which leaves the code line to
// shorten its text.
QSize RegistrationCodeToast::sizeHint() const {
  const QSize copy(copySlotWidth(), _copyButton->sizeHint().height()), dismiss = _dismissButton->sizeHint();
  const int width = kPadStart + int(kIconSize) + kTextGap + _line->sizeHint().width() + kButtonGap +
                    copy.width() + dismiss.width() + kPadEnd;
  const int height = 2 * kPadY + std::max({copy.height(), dismiss.height(), _line->sizeHint().height()});
  return {std::min(width, kMaxWidth), height};
}

// Leaves out the code line's width, since that line may shrink to nothing. The outer minimum keeps
// the result from exceeding the capped size hint.
QSize RegistrationCodeToast::minimumSizeHint() const {
  const QSize hint = sizeHint();
  return {std::min(hint.width(), kPadStart + int(kIconSize) + kTextGap + kButtonGap + copySlotWidth() +
                                     _dismissButton->sizeHint().width() +
                                     kPadEnd),
          hint.height()};
}

void RegistrationCodeToast::refresh() {
  KestWidget::refresh();
  if (auto theme = KestTheme::maybeOf(this))
    _icon->setColor(theme->colorScheme()->foreground());
  layOut();
  update();
}

// Places the buttons from the right edge and the icon from the left, and gives the code line what
// remains. In a box 300 wide with a close button of 34 and a slot of 75, close starts at 260, copy
// at 185 and the line at 40 with a width of 141. A box too narrow for that gives the line zero,
// not a negative width.
void RegistrationCodeToast::layOut() {
  const QRect inner = box();
  const int mid = inner.center().y();
  auto place = [mid](QWidget *widget, int x, int width) {
    const int height = widget->sizeHint().height();
    // QRect's centre rounds down, and (height - 1) / 2 matches that: in a box 40 high the middle
    // is 19, and a child 28 high starts at 6 with 6 left below.
    placeBox(widget, QRect(x, mid - (height - 1) / 2, width, height));
  };
  const int dismissWidth = _dismissButton->sizeHint().width();
  const int copyWidth = copySlotWidth();
  // right() is the last pixel inside the box, hence the 1 added to reach its edge.
  const int dismissX = inner.right() + 1 - kPadEnd - dismissWidth;
  const int copyX = dismissX - copyWidth;
  const int iconX = inner.left() + kPadStart;
  const int lineX = iconX + int(kIconSize) + kTextGap;
  place(_dismissButton, dismissX, dismissWidth);
  place(_copyButton, copyX, copyWidth);
  place(_icon, iconX, int(kIconSize));
  place(_line, lineX, std::max(0, copyX - kButtonGap - lineX));
}

void RegistrationCodeToast::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  layOut();
}

void RegistrationCodeToast::paintEvent(QPaintEvent *) {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  // The card's colours and radius come from the theme, so without one no card is painted.
  if (!theme)
    return;
  const KestColorScheme &scheme = *theme->colorScheme();
  const Color border = theme->brightness() == Brightness::dark ? Color(0xA6FFFFFF) : scheme.border();
  // The kit's outer shadow layer, not a box shadow: that one is blurred
  // only where it thinks the painter reaches, which a widget away from its
  // window's origin gets wrong.
  const auto decoration =
      KestShadowDecoration::box(scheme.card(), KestBoxBorder(BoxBorder::all(BorderSide{.color = border, .width = 1})),
                                theme->radii().lg(), toastShadows());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  decoration->paint(painter, QRectF(box()), directionOf(this));
}

} // namespace tarnwick

#include "moc_registration_code_toast.cpp"
