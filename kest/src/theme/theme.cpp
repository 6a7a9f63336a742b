/*
 * Publishes theme data to the widgets below a host and animates changes to it. Widgets reach the
 * data through a lookup that can also register them as dependants, and setData refreshes those
 * only on a real change. A lookup that finds nothing either throws or returns null with a warning
 * delayed until the widget paints. The animated variant drives an inner KestTheme, pushing one
 * interpolated data value per controller tick.
 */
#include "kest/src/theme/theme.h"

#include "kest/src/utils/logging.h"

#include <QEvent>
#include <QSet>
#include <QWidget>

namespace kest {
namespace {

// Compares pointers first, which also makes two nulls equal and skips the deep comparison for
// shared data.
bool sameData(const KestThemeData::Ptr &a, const KestThemeData::Ptr &b) {
  return a == b || (a && b && *a == *b);
}

QSet<QByteArray> &warnedClasses() {
  static QSet<QByteArray> classes;
  return classes;
}

// Warns once per class name for the life of the process. A null widget counts as the class "null",
// so it too is reported once.
void warnUnthemed(const QWidget *widget) {
  const QByteArray className = widget ? widget->metaObject()->className() : "null";
  if (warnedClasses().contains(className))
    return;
  warnedClasses().insert(className);
  qCWarning(kestThemeLog).noquote() << "No KestTheme above" << KestTheme::describe(widget)
                                    << "; it paints nothing";
}

// Waits for the next paint of a widget that refreshed without a theme; one
// that still has none then is shown unthemed.
// Found by name: without Q_OBJECT, findChild could not tell it by class.
class UnthemedPaintWatch : public QObject {
public:
  static constexpr const char *kName = "kestUnthemedPaintWatch";
  explicit UnthemedPaintWatch(QWidget *widget) : QObject(widget) {
    setObjectName(QLatin1String(kName));
    widget->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      auto *widget = static_cast<QWidget *>(watched);
      // Looks again without listening: a widget placed under a theme between its refresh and this
      // paint gives no warning, and the check registers no dependency.
      if (!KestTheme::maybeOf(widget, false))
        warnUnthemed(widget);
      widget->removeEventFilter(this);
      // Off the widget at once, so its next unthemed refresh watches anew.
      setParent(nullptr);
      // Deletion is deferred because the watch is still running its own event handler.
      deleteLater();
    }
    // Lets the paint event go on to the widget.
    return false;
  }
};

const KestHoverStrategies &hoverStrategiesOf(const KestThemeData::Ptr &data) {
  return data ? data->hoverStrategies() : KestHoverStrategies::defaults();
}

} // namespace

// The provider reads _data, not the moved-from parameter, which works because _data is declared
// before _hoverStrategies and so is initialized first.
KestTheme::KestTheme(QWidget *host, KestThemeData::Ptr data)
    : KestInherited(host), _data(std::move(data)),
      _hoverStrategies(new KestHoverStrategiesProvider(
          host, hoverStrategiesOf(_data),
          [](const KestHoverStrategies &previous, const KestHoverStrategies &next) {
            return !(previous == next);
          })) {
  attached();
}

// The strategies go with the theme, not only with its host.
KestTheme::~KestTheme() { delete _hoverStrategies.data(); }

void KestTheme::setData(KestThemeData::Ptr data) {
  // Must be computed before the move, while _data still holds the old value.
  const bool notify = !sameData(_data, data);
  _data = std::move(data);
  // The QPointer clears itself if the provider was destroyed first. Strategies are updated before
  // dependants are told, so a refresh finds both in step.
  if (_hoverStrategies)
    _hoverStrategies->setData(hoverStrategiesOf(_data));
  if (notify) {
    notifyDependents();
    emit dataChanged(_data);
  }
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
  // Listens even when it finds nothing to return.
  if (auto data = maybeOf(widget, true))
    return data;
  // A null widget has no paint to wait for, so it is reported at once. Otherwise a single watch is
  // parented to the widget, and the child search keeps repeated refreshes from adding more.
  if (!widget)
    warnUnthemed(widget);
  else if (!warnedClasses().contains(widget->metaObject()->className()) &&
           !widget->findChild<QObject *>(QLatin1String(UnthemedPaintWatch::kName),
                                         Qt::FindDirectChildrenOnly))
    new UnthemedPaintWatch(const_cast<QWidget *>(widget));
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
  // Compared with the target, not the value shown, so repeating the same target mid-tween does not
  // restart it.
  if (sameData(_tween.end, data))
    return;
  // From what is shown now, so a retarget never jumps.
  _tween = {_theme->data(), std::move(data)};
  _controller->forward(0.0);
}

// Stopping first keeps a running tween from overwriting the data. Setting both ends makes target()
// and the next setData comparison use the new value.
void KestAnimatedTheme::jumpTo(KestThemeData::Ptr data) {
  _controller->stop();
  _tween = {data, data};
  _theme->setData(std::move(data));
}

void KestAnimatedTheme::show(double t) {
  // At the end the target itself is shown, not an interpolated copy, whatever the curve returns
  // for 1.
  _theme->setData(t >= 1 ? _tween.end : _tween.value(_curve.transform(t)));
}

} // namespace kest

#include "moc_theme.cpp"
