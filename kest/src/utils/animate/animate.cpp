#include "kest/src/utils/animate/animate.h"

namespace kest {

KestAnimate::KestAnimate(QWidget *child, const EffectList &effects, Options options,
                         QWidget *parent)
    : KestEffectHost(child, parent), _options(std::move(options)), _given(_options.controller) {
  buildEntries(effects);
  initController();
  // Its first frame shows the controller's current value; it moves from the
  // next one.
  afterFrame(this, [this] { play(); });
}

KestAnimate::~KestAnimate() {
  // The effect must not follow a controller that goes with this widget.
  effect()->setState({});
  if (_ownsController)
    delete _controller.data();
}

KestEffectEntry nextEffectEntry(const std::vector<KestEffectEntry> &entries, const Effect &effect) {
  const KestEffectEntry *last = entries.empty() ? nullptr : &entries.back();
  const Duration d = effect.duration ? *effect.duration
                     : last          ? last->end - last->start
                                     : KestAnimate::kDefaultDuration;
  const Curve curve = effect.curve ? *effect.curve : last ? last->curve : curves::linear;
  return {effect, Duration{}, d, curve};
}

KestAnimate &KestAnimate::addEffect(const Effect &effect) {
  _entries.push_back(nextEffectEntry(_entries, effect));
  const Duration d = _entries.back().end;
  if (d > _duration)
    _duration = d;
  if (_controller) {
    _controller->setDuration(std::chrono::round<std::chrono::milliseconds>(_duration));
    this->effect()->setEntries(_entries, _controller);
  }
  return *this;
}

void KestAnimate::buildEntries(const EffectList &effects) {
  _entries.clear();
  _duration = {};
  if (effects)
    for (const Effect &e : *effects)
      addEffect(e);
}

void KestAnimate::setEffects(const EffectList &effects) {
  const Duration before = _duration;
  buildEntries(effects);
  if (_duration != before) {
    initController();
    play();
  } else {
    effect()->setEntries(_entries, _controller);
  }
}

void KestAnimate::setController(KestAnimationController *controller) {
  if (controller && controller == _controller)
    return;
  if (!controller && _ownsController)
    return;
  _given = controller;
  initController();
  play();
}

void KestAnimate::initController() {
  if (_given) {
    if (_ownsController) {
      _ownsController = false;
      delete _controller.data();
    }
    _controller = _given;
  } else if (!_ownsController) {
    _controller = new KestAnimationController({}, this);
    _ownsController = true;
  }
  // This overrides any duration the owner gave.
  _controller->setDuration(std::chrono::round<std::chrono::milliseconds>(_duration));
  effect()->setEntries(_entries, _controller);
}

void KestAnimate::play() {
  if (!_options.autoPlay || !_controller)
    return;
  _controller->forward(0.0);
  if (_options.onPlay)
    _options.onPlay(_controller);
}

} // namespace kest

#include "moc_animate.cpp"
