#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/kest_widget.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kest {
class KestProgress;
class KestText;
class KestTheme;
} // namespace kest

namespace tarnwick {

struct DeterminateProgressProps {
  // The share done; absent runs the bar indeterminately.
  std::optional<double> value;
  std::optional<QString> caption;
  // Keeps the caption's line without a caption, so the bar does not move
  // when one comes or goes.
  bool reserveCaptionLine = false;
  // The track under the bar; absent: the kit theme's. A bar on a card of
  // the track's own colour sets one that shows there.
  std::optional<kest::Color> trackColor;
  bool operator==(const DeterminateProgressProps &) const = default;
};

// A 3-pixel kit progress bar with an optional small caption under its right
// end.
class DeterminateProgress : public kest::KestPropsWidget<DeterminateProgressProps> {
  Q_OBJECT
public:
  explicit DeterminateProgress(Props props = {}, QWidget *parent = nullptr);

  KEST_PROP(std::optional<double>, value, setValue)
  KEST_PROP(std::optional<QString>, caption, setCaption)
  KEST_PROP(bool, reserveCaptionLine, setReserveCaptionLine)
  KEST_PROP(std::optional<kest::Color>, trackColor, setTrackColor)

  kest::KestProgress *bar() const { return _bar; }
  // Null while no caption line is shown.
  kest::KestText *captionText() const { return _caption; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  bool showsCaptionLine() const;
  void place();
  kest::KestProgress *_bar;
  kest::KestText *_caption;
  // The bar's own theme, made when a track colour is first given.
  kest::KestTheme *_barTheme = nullptr;
};

// "4.2 MB of 120 MB · 3 min left": the received size, " of " the total when
// there is one, and the time left when known.
QString formatTransferCaption(std::int64_t received, std::int64_t total,
                              std::optional<std::chrono::microseconds> eta = {});
// "1 sec", "2 min", "1 hr", "1 hr 30 min"; the half minute before a full
// hour reads as that hour.
QString formatDuration(std::chrono::microseconds duration);

} // namespace tarnwick
