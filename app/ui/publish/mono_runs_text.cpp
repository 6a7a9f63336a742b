/*
 * Lays out and paints one paragraph whose marked runs use the mono font while the rest keeps the
 * ambient style. Measuring and painting both go through layoutFor, which builds a new QTextLayout
 * from the current runs and style on each call, so the reported height and the painted lines agree
 * and no cached layout can go stale.
 */
#include "app/ui/publish/mono_runs_text_p.h"

#include "app/theme/app_theme.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace tarnwick {

MonoRunsText::MonoRunsText(std::vector<TextRun> runs, QWidget *parent) : KestWidget(parent), _runs(std::move(runs)) {
  setAccessibleName(text());
  // Reads the ambient style before the first measurement; sizes are computed from _style.
  MonoRunsText::refresh();
}

void MonoRunsText::setRuns(std::vector<TextRun> runs) {
  // Equal runs stop here, so a caller may pass the same text repeatedly without causing a relayout
  // or repaint.
  if (runs == _runs)
    return;
  _runs = std::move(runs);
  setAccessibleName(text());
  updateGeometry();
  update();
}

QString MonoRunsText::text() const {
  QString all;
  for (const TextRun &run : _runs)
    all += run.text;
  return all;
}

void MonoRunsText::refresh() {
  _style = kest::KestDefaultTextStyle::of(this);
  KestWidget::refresh();
}

std::unique_ptr<QTextLayout> MonoRunsText::layoutFor(double width, double *height) const {
  const QFont font = kest::toQFont(_style);
  kest::TextStyle monoStyle = _style;
  monoStyle.fontFamily = kMonoFont;
  monoStyle.fontFamilyFallback.reset();
  QTextCharFormat mono;
  mono.setFont(kest::toQFont(monoStyle));

  auto layout = std::make_unique<QTextLayout>(text(), font);
  QList<QTextLayout::FormatRange> formats;
  // Counts QString units, the unit FormatRange uses: runs "Run " and "brevix", the second mono,
  // give a range starting at 4 with length 6.
  int at = 0;
  for (const TextRun &run : _runs) {
    if (run.mono)
      formats.append({at, int(run.text.size()), mono});
    at += int(run.text.size());
  }
  layout->setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);

  const QFontMetricsF metrics(font);
  const double fontSize = _style.fontSize.value_or(14); // the kit's default size
  const double lineHeight = _style.height ? fontSize * *_style.height : metrics.ascent() + metrics.descent();
  double y = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    // Each line box is the style's height, the text centred in it.
    const double natural = line.ascent() + line.descent();
    // With a line height of 20 and a natural height of 16, the line moves down by 2 and the next
    // one starts 20 lower.
    line.setPosition(QPointF(0, y + (lineHeight - natural) / 2));
    y += std::max(lineHeight, natural);
  }
  layout->endLayout();
  if (height)
    *height = y;
  return layout;
}

int MonoRunsText::heightForWidth(int width) const {
  double height = 0;
  layoutFor(std::max(1, width), &height);
  return kest::ceilPixels(height);
}

QSize MonoRunsText::sizeHint() const {
  double height = 0;
  // The huge width keeps text from wrapping, so this is the unwrapped size.
  const auto layout = layoutFor(1e6, &height);
  double widest = 0;
  for (int i = 0; i < layout->lineCount(); ++i)
    widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
  return {kest::ceilPixels(widest), kest::ceilPixels(height)};
}

// Zero width lets a parent narrow the text; 200 stands in until the widget has a width.
QSize MonoRunsText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 200)}; }

void MonoRunsText::paintEvent(QPaintEvent *) {
  const auto layout = layoutFor(std::max(1, width()), nullptr);
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(kest::toQColor(_style.color.value_or(kest::kBlack)));
  layout->draw(&painter, QPointF(0, 0));
}

} // namespace tarnwick

#include "moc_mono_runs_text_p.cpp"
