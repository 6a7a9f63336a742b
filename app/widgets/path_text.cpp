/*
 * Steers where Qt may wrap file paths by inserting invisible characters, then lays out and paints
 * the marked text. withPathBreaks() splits the text at white space, and breakWord() joins each
 * path whole or, if that is too wide, lets it break before its later separators. When wrapped text
 * is narrower than its size hint, height, lines and painting go through laidOut(), so that they
 * agree on the breaks.
 */
#include "app/widgets/path_text.h"

#include "kest/src/utils/kest_widget.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace tarnwick {
using namespace kest;

namespace {

constexpr QChar kWordJoiner(0x2060);
constexpr QChar kBreakHere(0x200B); // zero-width space

bool opensPath(const QString &word, qsizetype at) {
  static const QString openers = QStringLiteral("(\"'[\u201C\u2018");
  return at == 0 || openers.contains(word.at(at - 1));
}

// Where the path in `word` starts, or -1.
qsizetype pathStart(const QString &word) {
  for (qsizetype i = 0; i < word.size(); ++i) {
    const bool slash = word.at(i) == QLatin1Char('/');
    const bool home = word.at(i) == QLatin1Char('~') && i + 1 < word.size() && word.at(i + 1) == QLatin1Char('/');
    if ((slash || home) && opensPath(word, i))
      return i;
  }
  return -1;
}

// The path from `start` to `end` in `word` joined throughout, or with a
// break allowed before each separator but the first.
QString marked(const QString &word, qsizetype start, qsizetype end, bool breakable) {
  // In "~/ab/cd" the first separator is at 1, so the only break goes before the one at 4; "~" and
  // both slashes are followed by joiners.
  const qsizetype firstSeparator = word.indexOf(QLatin1Char('/'), start);
  QString out = word.left(start);
  for (qsizetype i = start; i < end; ++i) {
    const QChar c = word.at(i);
    out += c;
    if (i + 1 == end)
      break;
    if (breakable && word.at(i + 1) == QLatin1Char('/') && i + 1 > firstSeparator)
      out += kBreakHere;
    else if (!c.isLetterOrNumber())
      out += kWordJoiner;
  }
  return out + word.mid(end);
}

QString breakWord(const QString &word, const QFontMetricsF &metrics, double lineWidth) {
  const qsizetype start = pathStart(word);
  if (start < 0)
    return word;
  static const QString closers = QStringLiteral(".,;:!?)\"']\u201D\u2019");
  qsizetype end = word.size();
  // Closing punctuation is not part of the path: "/a/b)." ends at 4, not 6. The bound leaves at
  // least one character, so "(/)" still holds the path "/".
  while (end > start + 1 && closers.contains(word.at(end - 1)))
    --end;
  // The whole word stays together, its brackets and full stop included,
  // since Qt breaks next to none of them. The joiners part kerning pairs,
  // so the joined word is what must fit.
  const QString joined = marked(word, start, end, false);
  return metrics.horizontalAdvance(joined) <= lineWidth ? joined : marked(word, start, end, true);
}

} // namespace

QString withPathBreaks(const QString &text, const QFont &font, double lineWidth) {
  // A path needs a slash, so text without one comes back unchanged and unmeasured.
  if (!text.contains(QLatin1Char('/')))
    return text;
  const QFontMetricsF metrics(font);
  QString out;
  out.reserve(text.size() * 5 / 4);
  qsizetype i = 0;
  while (i < text.size()) {
    // White space is copied character by character, so runs of spaces and line breaks survive.
    if (text.at(i).isSpace()) {
      out += text.at(i++);
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && !text.at(end).isSpace())
      ++end;
    out += breakWord(text.mid(i, end - i), metrics, lineWidth);
    i = end;
  }
  return out;
}

bool isPathBreakMark(QChar c) { return c == kWordJoiner || c == kBreakHere; }

QString withoutPathBreaks(QString text) {
  text.remove(kWordJoiner);
  text.remove(kBreakHere);
  return text;
}

QStringList lineTexts(const TextLayout &laid) {
  QStringList lines;
  const QString text = laid.layout->text();
  for (int i = 0; i < laid.lineCount; ++i) {
    const QTextLine line = laid.layout->lineAt(i);
    lines << withoutPathBreaks(text.mid(line.textStart(), line.textLength()));
  }
  return lines;
}

// The same width chooses the marks and wraps the lines; with two different ones, a path joined to
// fit one could overflow the other.
TextLayout PathText::laidOut(double width) const {
  return measureText(withPathBreaks(props().text, toQFont(resolvedStyle()), width), resolvedStyle(), width,
                     props().maxLines);
}

int PathText::heightForWidth(int width) const {
  // The size hint is that of the unmarked text; at its width or more nothing wraps, so the marks
  // are not needed.
  if (width >= sizeHint().width())
    return KestText::heightForWidth(width);
  return ceilPixels(laidOut(width).height);
}

QStringList PathText::lines() const {
  if (props().softWrap && width() < sizeHint().width())
    return lineTexts(laidOut(width()));
  return lineTexts(measureText(props().text, resolvedStyle()));
}

void PathText::paintEvent(QPaintEvent *event) {
  // One line per paragraph: nothing wraps, so nothing differs from the kit.
  if (!props().softWrap || props().overflow == TextOverflow::ellipsis || width() >= sizeHint().width())
    return KestText::paintEvent(event);
  const TextLayout laid = laidOut(width());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const TextAlign align = props().textAlign;
  // Start and end swap sides with the layout direction: start is on the right only in
  // right-to-left, end only in left-to-right.
  const bool right = align == TextAlign::right || (align == TextAlign::end && !rtl) ||
                     (align == TextAlign::start && rtl);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QColor::fromRgba(resolvedStyle().color.value_or(kBlack).value()));
  for (int i = 0; i < laid.lineCount; ++i) {
    const QTextLine line = laid.layout->lineAt(i);
    double x = 0;
    if (align == TextAlign::center)
      x = (width() - line.naturalTextWidth()) / 2;
    else if (right)
      x = width() - line.naturalTextWidth();
    // The line adds its own offset within the layout, so y stays 0.
    line.draw(&painter, QPointF(x, 0));
  }
}

} // namespace tarnwick

#include "moc_path_text.cpp"
