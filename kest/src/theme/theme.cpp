#include "kest/src/theme/theme.h"

#include "kest/src/utils/logging.h"

#include <QSet>
#include <QWidget>

namespace kest {
namespace {

bool sameData(const KestThemeData::Ptr &a, const KestThemeData::Ptr &b) {
  return a == b || (a && b && *a == *b);
}

const KestHoverStrategies &hoverStrategiesOf(const KestThemeData::Ptr &data) {
  return data ? data->hoverStrategies() : KestHoverStrategies::defaults();
}

} // namespace

KestTheme::KestTheme(QWidget *host, KestThemeData::Ptr data)
    : KestInherited(host), _data(std::move(data)),
      _hoverStrategies(new KestHoverStrategiesProvider(
          host, hoverStrategiesOf(_data),
          [](const KestHoverStrategies &previous, const KestHoverStrategies &next) {
            return !(previous == next);
          })) {}

// The strategies go with the theme, not only with its host.
KestTheme::~KestTheme() { delete _hoverStrategies.data(); }

void KestTheme::setData(KestThemeData::Ptr data) {
  const bool notify = !sameData(_data, data);
  _data = std::move(data);
  if (_hoverStrategies)
    _hoverStrategies->setData(hoverStrategiesOf(_data));
  if (notify)
    notifyDependents();
}

KestThemeData::Ptr KestTheme::maybeOf(const QWidget *widget, bool listen) {
  auto *theme = lookUp<KestTheme>(widget, listen);
  return theme ? theme->_data : nullptr;
}

QString KestTheme::describe(const QWidget *widget) {
  if (!widget)
    return QStringLiteral("null");
  return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') +
         widget->objectName();
}

KestThemeData::Ptr KestTheme::forWidget(const QWidget *widget) {
  if (auto data = maybeOf(widget, true))
    return data;
  static QSet<QByteArray> warned;
  const QByteArray className = widget ? widget->metaObject()->className() : "null";
  if (!warned.contains(className)) {
    warned.insert(className);
    qCWarning(kestThemeLog).noquote() << "No KestTheme above" << describe(widget)
                                      << "; it paints nothing";
  }
  return nullptr;
}

KestThemeData::Ptr KestTheme::of(const QWidget *widget, bool listen) {
  if (auto data = maybeOf(widget, listen))
    return data;
  throw KestError(
      QStringLiteral(
          "        KestTheme.of() called with a context that does not contain a KestTheme.\n"
          "\n"
          "        No KestTheme ancestor could be found starting from the context that was "
          "passed to KestTheme.of(). \n"
          "        This can happen because you do not have a KestApp widget (which introduces "
          "a KestTheme), \n"
          "        or it can happen if the context you use comes from a widget above this "
          "widget.\n"
          "\n"
          "        The context used was: ") +
      describe(widget));
}

KestAnimatedTheme::KestAnimatedTheme(QWidget *host, KestThemeData::Ptr data,
                                     std::chrono::milliseconds duration, Curve curve)
    : QObject(host), _theme(new KestTheme(host, data)),
      _controller(new KestAnimationController(duration, this)), _curve(curve),
      _tween{data, data} {
  connect(_controller, &KestAnimationController::valueChanged, this, &KestAnimatedTheme::show);
}

void KestAnimatedTheme::setData(KestThemeData::Ptr data) {
  if (sameData(_tween.end, data))
    return;
  // From what is shown now, so a retarget never jumps.
  _tween = {_theme->data(), std::move(data)};
  _controller->forward(0.0);
}

void KestAnimatedTheme::jumpTo(KestThemeData::Ptr data) {
  _controller->stop();
  _tween = {data, data};
  _theme->setData(std::move(data));
}

void KestAnimatedTheme::show(double t) {
  _theme->setData(t >= 1 ? _tween.end : _tween.value(_curve.transform(t)));
}

} // namespace kest
