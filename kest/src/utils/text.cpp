/*
 * Turns text styles into Qt fonts and laid-out paragraphs, and paints them as a label widget.
 * measureText places each line at a height and baseline worked out from the style instead of Qt's
 * own line spacing; the size hints and painting both go through it, so measured and drawn text
 * agree. A refresh resolves the style and drops the cached layouts, the hints fill them again on
 * demand, and painting reuses the unbounded layout wherever it fits the widget's width.
 */
#include "kest/src/utils/text.h"

#include "kest/src/utils/accessible.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kest {
namespace {

constexpr double kDefaultFontSize = 14;

QColor toQColor(Color c) { return QColor::fromRgba(c.value()); }

// Only start and end depend on the direction: in right-to-left text, start is the right edge and
// end the left.
Qt::Alignment horizontalAlignment(TextAlign align, Qt::LayoutDirection direction) {
  const bool rtl = direction == Qt::RightToLeft;
  switch (align) {
  case TextAlign::left: return Qt::AlignLeft;
  case TextAlign::right: return Qt::AlignRight;
  case TextAlign::center: return Qt::AlignHCenter;
  case TextAlign::justify: return Qt::AlignJustify;
  case TextAlign::start: return rtl ? Qt::AlignRight : Qt::AlignLeft;
  case TextAlign::end: return rtl ? Qt::AlignLeft : Qt::AlignRight;
  }
  return Qt::AlignLeft;
}

} // namespace

QString monoFontFamily() {
  // Asked again when the application's fonts change; every text asks.
  static std::optional<QString> family;
  // The static initialiser connects a single time however often this is called. The slot only
  // clears the cache, so the lookup waits for the next caller.
  static const bool watching = qGuiApp && QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged,
                                                           qGuiApp, [] { family.reset(); });
  Q_UNUSED(watching);
  if (!family) {
    const QString system = QStringLiteral("Cascadia Mono");
    family = QFontDatabase::hasFamily(system) ? system : QStringLiteral("Geist Mono");
  }
  return *family;
}

// Maps the names styles use to families Qt can find. A style that names Cascadia Mono goes through
// the installed check and its fallback; an unlisted name passes unchanged.
QString resolveFontFamily(const QString &family) {
  if (family == QLatin1String("packages/kest/Inter"))
    return QStringLiteral("Inter");
  if (family == QLatin1String("packages/kest/GeistMono"))
    return QStringLiteral("Geist Mono");
  if (family == QLatin1String("Cascadia Mono"))
    return monoFontFamily();
  return family;
}

QString elideEnd(const QString &text, const QFont &font, double width) {
  const QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
  const QChar ellipsis(0x2026);
  // Text that fits, or a result that does not end in an ellipsis, has no separator to trim.
  if (cut == text || !cut.endsWith(ellipsis))
    return cut;
  // Walks back over blanks and dashes before the ellipsis: "foo - …" starts with six characters
  // kept, drops to three and becomes "foo…".
  qsizetype kept = cut.size() - 1;
  const auto separator = [](QChar c) { return c.isSpace() || c.category() == QChar::Punctuation_Dash; };
  while (kept > 0 && separator(cut.at(kept - 1)))
    --kept;
  // When only separators stand before the ellipsis, trimming would leave nothing of the text, so
  // Qt's cut is used as it is.
  return kept > 0 ? cut.left(kept) + ellipsis : cut;
}

QFont toQFont(const TextStyle &style) {
  QFont font;
  QStringList families;
  if (style.fontFamily)
    families << resolveFontFamily(*style.fontFamily);
  for (const QString &f : style.fontFamilyFallback.value_or(QStringList()))
    families << resolveFontFamily(f);
  // With no family named, the font keeps the application's default.
  if (!families.isEmpty())
    font.setFamilies(families);
  // Qt takes whole pixel sizes above zero, so the size is rounded and held at 1 or more: 13.6
  // becomes 14, and 0.2 becomes 1.
  font.setPixelSize(std::max(1, int(std::lround(style.fontSize.value_or(kDefaultFontSize)))));
  font.setWeight(QFont::Weight(fontWeightValue(style.fontWeight.value_or(FontWeight::w400))));
  font.setItalic(style.fontStyle == FontStyle::italic);
  if (style.letterSpacing)
    font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
  if (style.wordSpacing)
    font.setWordSpacing(*style.wordSpacing);
  font.setKerning(true);
  return font;
}

namespace {
// With ascent 12, descent 4, font size 14 and height 2, the line is 28 high against a natural 16.
// Even leading puts the baseline at 12 + 12 / 2 = 18, proportional leading at 12 * 28 / 16 = 21.
LineBox lineBoxOf(const TextStyle &style, const QFontMetricsF &metrics) {
  const double natural = metrics.ascent() + metrics.descent();
  const double lineHeight =
      style.height ? style.fontSize.value_or(kDefaultFontSize) * *style.height : natural;
  // Even leading centres the glyph box (ascent + descent) in the line;
  // proportional leading splits the extra in the ratio of ascent to descent.
  if (style.leadingDistribution == TextLeadingDistribution::even)
    return {lineHeight, metrics.ascent() + (lineHeight - natural) / 2};
  // A font without ascent and descent would divide by zero here, so its baseline is the top of the
  // line.
  return {lineHeight, natural > 0 ? metrics.ascent() * lineHeight / natural : 0};
}
} // namespace

LineBox lineBoxOf(const TextStyle &style) { return lineBoxOf(style, QFontMetricsF(toQFont(style))); }

TextLayout measureText(const QString &text, const TextStyle &style, double maxWidth,
                       std::optional<int> maxLines) {
  TextLayout result;
  const QFont font = toQFont(style);
  const QFontMetricsF metrics(font);
  // Shared ownership lets a TextLayout be copied without shaping again; painting copies the cached
  // one this way.
  result.layout = std::make_shared<QTextLayout>(text, font);
  QTextOption option;
  option.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                             : QTextOption::NoWrap);
  result.layout->setTextOption(option);
  // Keeps the shaped glyphs past endLayout: a layout is measured to be
  // drawn, and drawing would otherwise shape the text again.
  result.layout->setCacheEnabled(true);

  const LineBox box = lineBoxOf(style, metrics);
  const double lineHeight = box.height;
  const double ascent = box.baseline;

  result.layout->beginLayout();
  double y = 0;
  for (;;) {
    // The limit is tested before a line is made, so one more line tells whether text remains:
    // exactly maxLines lines do not count as exceeding it.
    if (maxLines && result.lineCount == *maxLines) {
      QTextLine extra = result.layout->createLine();
      if (extra.isValid()) {
        result.exceededMaxLines = true;
        // Lay the rest out of sight so drawing stops at the last kept line.
        extra.setLineWidth(std::isfinite(maxWidth) ? maxWidth : 1e9);
        extra.setPosition(QPointF(0, -1e9));
        while (result.layout->createLine().isValid()) {
        }
      }
      break;
    }
    QTextLine line = result.layout->createLine();
    if (!line.isValid())
      break;
    // QTextLine needs a finite width, so unbounded text gets one far wider than a real line.
    line.setLineWidth(std::isfinite(maxWidth) ? maxWidth : 1e9);
    // A line is positioned by its top and Qt draws its baseline line.ascent() below that.
    // Subtracting the line's own ascent puts the baseline at y + ascent, even where a fallback
    // font makes this line taller than the style's font.
    line.setPosition(QPointF(0, y + ascent - line.ascent()));
    result.width = std::max(result.width, line.naturalTextWidth());
    y += lineHeight;
    ++result.lineCount;
  }
  result.layout->endLayout();
  // With no line kept, as when maxLines is 0, the paragraph still takes the height of one line
  // box.
  result.height = result.lineCount == 0 ? lineHeight : y;
  return result;
}

KestText::KestText(Props props, QWidget *parent) : KestPropsWidget(std::move(props), parent) {
  // Static text, named by what it shows.
  installKestAccessible(staticMetaObject.className(), QAccessible::StaticText,
                        [](const QWidget *w) { return static_cast<const KestText *>(w)->props().text; });
  // Named with its class because virtual dispatch does not reach a subclass during construction.
  // It sets the resolved style before the hints are first asked for.
  KestText::refresh();
}

TextStyle KestText::resolve(const Props &props, const TextStyle &ambient) {
  return ambient.merge(props.style);
}

void KestText::refresh() {
  _style = resolve(props(), KestDefaultTextStyle::of(this));
  // Props and style change only here.
  _natural.reset();
  _heightForWidth.reset();
  KestWidget::refresh();
}

// Fills the cache on first use; the reference holds until the next refresh. Ellipsis mode measures
// one line and ignores maxLines.
const TextLayout &KestText::natural() const {
  if (!_natural)
    _natural = measureText(props().text, _style, std::numeric_limits<double>::infinity(),
                           ellipsis() ? 1 : props().maxLines);
  return *_natural;
}

QSize KestText::sizeHint() const {
  const TextLayout &layout = natural();
  return QSize(ceilPixels(layout.width), ceilPixels(layout.height));
}

QSize KestText::minimumSizeHint() const {
  const QSize size = sizeHint();
  return ellipsis() ? QSize(0, size.height()) : size;
}

// From the natural width up nothing wraps, so the natural height serves. Below it only the last
// width asked for is remembered, and another width measures again.
int KestText::heightForWidth(int width) const {
  if (width >= sizeHint().width())
    return sizeHint().height();
  if (!_heightForWidth || _heightForWidth->first != width)
    _heightForWidth = {width,
                       ceilPixels(measureText(props().text, _style, width, props().maxLines).height)};
  return _heightForWidth->second;
}

void KestText::paintEvent(QPaintEvent *) {
  constexpr double unbounded = std::numeric_limits<double>::infinity();
  TextLayout laid;
  if (ellipsis()) {
    // The hint is the natural width rounded up, so a widget given exactly its hint draws the text
    // whole and is not elided by a fraction of a pixel.
    laid = width() >= sizeHint().width()
               ? natural()
               : measureText(elideEnd(props().text, toQFont(_style), width()),
                             _style, unbounded, 1);
  } else {
    // Without soft wrap the width is infinite, so the natural layout is drawn and the widget's
    // edge cuts it.
    const double maxWidth = props().softWrap ? double(width()) : unbounded;
    laid = maxWidth >= sizeHint().width()
               ? natural()
               : measureText(props().text, _style, maxWidth, props().maxLines);
  }
  const Qt::Alignment align = horizontalAlignment(props().textAlign, layoutDirection());
  const Color textColor = _style.color.value_or(kBlack);
  const Color decorationColor = _style.decorationColor.value_or(textColor);
  const unsigned lines = _style.decoration.value_or(TextDecoration::none()).lines;
  const QFontMetricsF metrics(laid.layout->font());
  const double thickness = metrics.lineWidth() * _style.decorationThickness.value_or(1.0);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (int i = 0; i < laid.lineCount; ++i) {
    QTextLine line = laid.layout->lineAt(i);
    // Lines are aligned by moving their origin, not by Qt's text option, because an unbounded
    // layout's lines are far wider than the widget. A 60-pixel line centred in 100 starts at 20.
    double x = 0;
    if (align & Qt::AlignRight)
      x = width() - line.naturalTextWidth();
    else if (align & Qt::AlignHCenter)
      x = (width() - line.naturalTextWidth()) / 2;
    const QPointF origin(x, 0);
    painter.setPen(toQColor(textColor));
    line.draw(&painter, origin);
    if (!lines)
      continue;
    // The line's position already carries the style's line height, so decorations follow the
    // placed baseline.
    const double baseline = line.y() + line.ascent();
    const double left = x + line.cursorToX(line.textStart());
    const double right = left + line.naturalTextWidth();
    QPen pen(toQColor(decorationColor), thickness);
    // A flat cap ends the rule at the text's edges; a square one would run past them by half the
    // thickness.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    auto rule = [&](double y) { painter.drawLine(QPointF(left, y), QPointF(right, y)); };
    // The kinds are separate bits, so one line can carry several rules. Underline and strike-out
    // positions are distances from the baseline, below and above it.
    if (lines & TextDecoration::underlineLine)
      rule(baseline + metrics.underlinePos());
    // The pen is centred on its path, so half the thickness is added to keep the rule's top edge
    // at the ascent.
    if (lines & TextDecoration::overlineLine)
      rule(baseline - metrics.ascent() + thickness / 2);
    if (lines & TextDecoration::lineThroughLine)
      rule(baseline - metrics.strikeOutPos());
  }
}

} // namespace kest

#include "moc_text.cpp"
