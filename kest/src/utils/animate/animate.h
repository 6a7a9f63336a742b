#pragma once

#include "kest/src/utils/animate/effect_host.h"

#include <functional>
#include <vector>

namespace kest {

// The entry `effect` gets after `entries`. Every entry starts at 0; its
// duration is the effect's own, else the last entry's, else 300 ms; its
// curve the effect's own, else the last entry's, else linear.
KestEffectEntry nextEffectEntry(const std::vector<KestEffectEntry> &entries, const Effect &effect);

// How a KestAnimate plays.
struct KestAnimateOptions {
  bool autoPlay = true;
  // Owned by the caller, never disposed here.
  KestAnimationController *controller = nullptr;
  std::function<void(KestAnimationController *)> onPlay;
};

// Plays a list of effects on one child, driven by one controller: its own,
// or one its owner gives and drives. The effects decide the timing: the
// controller's duration becomes the longest effect's.
class KestAnimate : public KestEffectHost {
  Q_OBJECT
public:
  using Options = KestAnimateOptions;
  using OnPlay = std::function<void(KestAnimationController *)>;

  explicit KestAnimate(QWidget *child, const EffectList &effects = {}, Options options = {},
                       QWidget *parent = nullptr);
  ~KestAnimate() override;

  // Timed as `nextEffectEntry` says.
  KestAnimate &addEffect(const Effect &effect);

  const std::vector<KestEffectEntry> &entries() const { return _entries; }
  // The longest entry's end.
  Duration duration() const { return _duration; }
  KestAnimationController *controller() const { return _controller; }
  bool ownsController() const { return _ownsController; }

  // New effects; replays when the total duration changes.
  void setEffects(const EffectList &effects);
  // Another controller (null: an own one); replays when it changes.
  void setController(KestAnimationController *controller);
  void setAutoPlay(bool autoPlay) { _options.autoPlay = autoPlay; }
  void setOnPlay(OnPlay onPlay) { _options.onPlay = std::move(onPlay); }

  static constexpr Duration kDefaultDuration = std::chrono::milliseconds(300);

private:
  void buildEntries(const EffectList &effects);
  void initController();
  void play();

  Options _options;
  std::vector<KestEffectEntry> _entries;
  Duration _duration{};
  // The owner's controller, if any; it may go before this widget.
  QPointer<KestAnimationController> _given;
  QPointer<KestAnimationController> _controller;
  bool _ownsController = false;
};

} // namespace kest
