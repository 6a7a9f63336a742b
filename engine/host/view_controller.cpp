/*
 * Runs an application inside a widget. The constructor fills the host struct, whose callbacks lead
 * back here through its context pointer. start() passes that struct to the entry point, which has
 * to set a root widget before it returns. Paint events of the view or its root then release a
 * one-time frame callback.
 */
#include "engine/host/view_controller.h"

#include "engine/texture_registry.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick::engine {

ViewController::ViewController(EngineProject project, QWidget *parent)
    : QWidget(parent), _project(std::move(project)), _messengers(std::make_unique<MessengerPair>()) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // An argument that is not valid UTF-8 keeps its place as an empty one, so indexes still match
  // the project's list.
  for (const QByteArray &argument : _project.arguments)
    _argumentBytes.push_back(utf8OrEmpty(argument));
  // These pointers borrow from _argumentBytes, which must stay unchanged while the host struct is
  // in use.
  for (const QByteArray &argument : _argumentBytes)
    _argumentPointers.push_back(argument.constData());

  _host.version = TARNWICK_ENGINE_HOST_VERSION;
  _host.size = sizeof(TarnwickEngineHost);
  _host.context = this;
  _host.messenger = &_messengers->appEnd();
  _host.argumentCount = static_cast<int>(_argumentPointers.size());
  _host.arguments = _argumentPointers.data();
  _host.setRootWidget = [](void *context, QWidget *root) {
    static_cast<ViewController *>(context)->setRoot(root);
  };
  _host.registrar = [](void *context, const char *name) -> PluginRegistrar * {
    return &static_cast<ViewController *>(context)->registrar(QString::fromUtf8(name));
  };
  _host.textures = &textureRegistry();
}

ViewController::~ViewController() {
  // The application's widgets go before the messenger they may still use.
  delete _root.data();
  // Registrars hold a plain pointer to the host end, so they go before the pair that owns it.
  _registrars.clear();
  _messengers.reset();
}

std::optional<AppLoadFailure> ViewController::start() {
  const auto loaded = loadApp(_project.appLibrary);
  if (const auto *failure = std::get_if<AppLoadFailure>(&loaded))
    return *failure;
  return start(std::get<TarnwickAppMain>(loaded));
}

std::optional<AppLoadFailure> ViewController::start(TarnwickAppMain entry) {
  const int answer = entry(&_host);
  if (answer != 0)
    return AppLoadFailure{_project.appLibrary, QStringLiteral("the entry point answered %1").arg(answer)};
  if (!_root)
    return AppLoadFailure{_project.appLibrary, QStringLiteral("the application set no root widget")};
  return std::nullopt;
}

PluginRegistrar &ViewController::registrar(const QString &name) {
  // The first use of a name creates an empty slot; later calls return the same registrar.
  auto &slot = _registrars[name];
  if (!slot)
    slot = std::make_unique<PluginRegistrar>(name, messenger(), this);
  return *slot;
}

void ViewController::forceRedraw() {
  update();
  if (_root)
    _root->update();
}

void ViewController::setNextFrameCallback(std::function<void()> callback) {
  _nextFrame = std::move(callback);
}

void ViewController::setRoot(QWidget *root) {
  // Setting the current root again has to stop here, or the delete below would destroy the very
  // widget being installed.
  if (!root || root == _root)
    return;
  delete _root.data();
  _root = root;
  root->setParent(this);
  root->installEventFilter(this);
  layout()->addWidget(root);
  root->show();
}

bool ViewController::event(QEvent *event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint)
    framePainted();
  return handled;
}

bool ViewController::eventFilter(QObject *watched, QEvent *event) {
  // The root covers the view, so its paint is the frame's.
  if (watched == _root && event->type() == QEvent::Paint)
    framePainted();
  return QWidget::eventFilter(watched, event);
}

void ViewController::framePainted() {
  // The exchange below empties the slot, so a second paint before the timer fires schedules
  // nothing.
  if (!_nextFrame)
    return;
  // Queued: the frame is finished (and shown) before the callback runs.
  QTimer::singleShot(0, this, std::exchange(_nextFrame, nullptr));
}

} // namespace tarnwick::engine

#include "moc_view_controller.cpp"
