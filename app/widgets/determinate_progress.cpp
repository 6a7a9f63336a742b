/*
 * Shows a thin progress bar with an optional caption line below it, and formats the caption text
 * for transfers. refresh() pushes props and theme into the two child widgets and then places them,
 * while a resize only places them again. Size hint and placement share the same caption test and
 * gap, so the height asked for matches the height used.
 */
#include "app/widgets/determinate_progress.h"

#include "app/util/format.h"
#include "kest/src/components/progress.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;

namespace {
constexpr int kCaptionGap = 6;
constexpr double kBarHeight = 3;
} // namespace

DeterminateProgress::DeterminateProgress(Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent), _bar(new KestProgress({}, this)),
      _caption(new KestText({.textAlign = TextAlign::end}, this)) {
  refresh();
}

// An empty caption counts as none, but a reserved line keeps its height, so the widget does not
// change size when text comes and goes.
bool DeterminateProgress::showsCaptionLine() const {
  return (props().caption && !props().caption->isEmpty()) || props().reserveCaptionLine;
}

void DeterminateProgress::refresh() {
  std::optional<double> value = props().value;
  // A missing value and NaN go to the bar unchanged; others are limited, so 1.2 is passed as 1.
  if (value && !std::isnan(*value))
    value = std::clamp(*value, 0.0, 1.0);
  _bar->setProps({.value = value, .height = kBarHeight});
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
    // The kit's muted style names no colour of its own.
    TextStyle style = theme->textTheme()->muted();
    style.color = theme->colorScheme()->mutedForeground();
    style.fontSize = 11.0;
    _caption->setStyle(style);
    // The kit bar takes its track from the theme only.
    KestThemeData::Ptr barTheme = theme;
    if (props().trackColor)
      barTheme = theme->copyWith(
          {.progressTheme = theme->progressTheme()->copyWith({.backgroundColor = *props().trackColor})});
    // Once created, the bar's own theme stays and needs the new data on every refresh. After the
    // track colour is removed it receives the plain theme, which undoes the override.
    if (_barTheme)
      _barTheme->setData(std::move(barTheme));
    else if (props().trackColor)
      _barTheme = new KestTheme(_bar, std::move(barTheme));
  }
  _caption->setText(props().caption.value_or(QString()));
  _caption->setVisible(showsCaptionLine());
  place();
  KestWidget::refresh();
}

QSize DeterminateProgress::sizeHint() const {
  QSize bar = _bar->sizeHint();
  int height = bar.height();
  int width = bar.width();
  if (showsCaptionLine()) {
    height += kCaptionGap + _caption->sizeHint().height();
    width = std::max(width, _caption->sizeHint().width());
  }
  return QSize(width, height);
}

// Zero width lets a layout squeeze the bar sideways; the height is not given up.
QSize DeterminateProgress::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void DeterminateProgress::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

void DeterminateProgress::place() {
  const QRect area = box();
  const int barHeight = _bar->sizeHint().height();
  KestWidget::placeBox(_bar, QRect(area.left(), area.top(), area.width(), barHeight));
  if (showsCaptionLine())
    KestWidget::placeBox(_caption, QRect(area.left(), area.top() + barHeight + kCaptionGap,
                                         area.width(), _caption->sizeHint().height()));
}

QString formatTransferCaption(std::int64_t received, std::int64_t total,
                              std::optional<std::chrono::microseconds> eta) {
  QStringList parts;
  // A total below 1 counts as unknown and is left out. Otherwise 1500 of 3000000 bytes with two
  // minutes to go reads "1.5 kB of 3 MB · 2 min left".
  parts << (total < 1 ? formatBytes(received)
                      : formatBytes(received) + QStringLiteral(" of ") + formatBytes(total));
  if (eta)
    parts << formatDuration(*eta) + QStringLiteral(" left");
  return parts.join(QStringLiteral(" \u00B7 "));
}

QString formatDuration(std::chrono::microseconds duration) {
  const std::int64_t us = duration.count();
  const std::int64_t s = us / 1'000'000;
  // Seconds are cut, not rounded, and never drop below 1: 0.4 s reads "1 sec".
  if (s < 60)
    return QStringLiteral("%1 sec").arg(std::max<std::int64_t>(s, 1));
  // Minutes are rounded, so 90 s reads "2 min".
  const auto m = std::int64_t(std::llround(double(s) / 60.0));
  if (m < 60)
    return QStringLiteral("%1 min").arg(m);
  // The hour from the rounded minutes, so 59 min 40 s reads as "1 hr"
  // rather than "0 hr 60 min".
  const std::int64_t h = std::max<std::int64_t>(us / 3'600'000'000LL, m / 60);
  // 7190 s rounds to 120 minutes and reads "2 hr"; 5400 s leaves 30 and reads "1 hr 30 min".
  if (m == 60 * h)
    return QStringLiteral("%1 hr").arg(h);
  return QStringLiteral("%1 hr %2 min").arg(h).arg(m - 60 * h);
}

} // namespace tarnwick

#include "moc_determinate_progress.cpp"
