/*
 * Carries calls both ways between the application and the browser plug-in over one method channel.
 * WebviewManager owns the channel: invoke encodes a call, waits for the reply and turns failures
 * into exceptions, while methodCallhandler passes the plug-in's calls to the controller registered
 * under their browser id. A controller starts under a local id, moves to the plug-in's id when the
 * create reply arrives, and sends its commands with that id. Creation waits for the manager's
 * readiness, so the manager's initialize has to run for it to finish, and a controller's
 * initialize has to come before its ready.
 */
#include "webview/webview_bridge.h"

#include "core/async/async.h"
#include "webview/webview.h"
#include "engine/standard_codec.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace tarnwick::webview {

namespace {

Q_LOGGING_CATEGORY(lcWebview, "tarnwick.webview")

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

const QString kChannel = QStringLiteral("webview_cef");
const QString kUserAgent = QStringLiteral("Tarnwick/1.0 (Chromium CEF)");
constexpr std::chrono::milliseconds kInitSettle{300};
constexpr std::chrono::milliseconds kCreateSettle{50};

QCoro::Task<void> pause(std::chrono::milliseconds duration, QObject *context) {
  OneShot<void> done;
  singleShotAfter(duration, context, [done] { done.settle(); });
  co_await done;
}

// Halves away from zero, as the plug-in expects.
std::int32_t rounded(double value) { return std::int32_t(std::lround(value)); }

// Values are not converted: a missing key or a value of another type throws, with the key in the
// message. requireText and requireBool do the same.
std::int32_t requireInt(const EncodableValue &arguments, const QString &key) {
  const EncodableValue *value = arguments.find(key);
  if (!value || !value->is<std::int32_t>())
    throw std::invalid_argument(QStringLiteral("\"%1\" must be an int").arg(key).toStdString());
  return *value->get<std::int32_t>();
}

QString requireText(const EncodableValue &arguments, const QString &key) {
  const EncodableValue *value = arguments.find(key);
  if (!value || !value->is<QString>())
    throw std::invalid_argument(QStringLiteral("\"%1\" must be text").arg(key).toStdString());
  return *value->get<QString>();
}

bool requireBool(const EncodableValue &arguments, const QString &key) {
  const EncodableValue *value = arguments.find(key);
  if (!value || !value->is<bool>())
    throw std::invalid_argument(QStringLiteral("\"%1\" must be a bool").arg(key).toStdString());
  return *value->get<bool>();
}

// A reference to the pointer itself, so that instance can fill the slot and resetForTest can
// replace it.
WebviewManager *&instanceSlot() {
  static WebviewManager *manager = nullptr;
  return manager;
}

} // namespace

QList<UserScript> InjectUserScripts::retrieveLoadStartInjectScripts() const {
  QList<UserScript> scripts;
  for (const UserScript &script : _scripts)
    if (script.injectTime == ScriptInjectTime::LOAD_START)
      scripts.append(script);
  return scripts;
}

QCoro::Task<void> Readiness::wait() const {
  // The outcome is a value, null for success, so a failure can be thrown anew to each one that
  // waits.
  const std::exception_ptr error = co_await _done;
  if (error)
    std::rethrow_exception(error);
}

// ---- WebviewManager

WebviewManager::WebviewManager(engine::BinaryMessenger &messenger)
    : _messenger(&messenger), _channel(messenger, kChannel) {}

WebviewManager &WebviewManager::instance() {
  // Never destroyed: browsers and the teardown may reach it to the very end.
  WebviewManager *&manager = instanceSlot();
  if (!manager)
    manager = new WebviewManager(engine::defaultBinaryMessenger());
  return *manager;
}

void WebviewManager::resetForTest(engine::BinaryMessenger &messenger) {
  WebviewManager *&manager = instanceSlot();
  // An empty handler keeps later calls on the old channel from reaching the old manager, which is
  // replaced but not deleted.
  if (manager)
    manager->_channel.setMethodCallHandler({});
  // Controllers a test still holds keep a reference to the old manager.
  manager = new WebviewManager(messenger);
}

QCoro::Task<void> WebviewManager::initialize() {
  _creating = Readiness();
  // A copy sharing the state: this run settles the readiness it began, even if another initialize
  // replaces `_creating` during a wait.
  const Readiness creating = _creating;
  try {
    co_await invoke(QStringLiteral("init"), kUserAgent);
    _channel.setAsyncMethodCallHandler(
        [this](engine::MethodCall call) { return methodCallhandler(std::move(call)); });
    co_await pause(kInitSettle, this);
    // Settled before the signal, so a slot that waits for readiness goes straight on.
    creating.succeed();
    if (!_value) {
      _value = true;
      emit valueChanged(true);
    }
  } catch (...) {
    // Every failure settles readiness, so nothing waiting on it hangs.
    creating.fail(std::current_exception());
  }
  co_await creating.wait();
}

QCoro::Task<void> WebviewManager::ready() const { return _creating.wait(); }

std::unique_ptr<WebViewController> WebviewManager::createWebView(InjectUserScripts scripts) {
  // The plug-in's id is not known before its reply, so a local number keeps the controller and its
  // scripts together until then. The maps hold plain pointers; the caller owns the controller,
  // whose destructor takes its entries out.
  const int localId = _nextLocalId++;
  std::unique_ptr<WebViewController> controller(new WebViewController(*this, localId));
  _pendingBrowsers[localId] = controller.get();
  _pendingScripts[localId] = std::move(scripts);
  return controller;
}

// Local id 1 answered with browser id 7 moves from `_pendingBrowsers[1]` to `_browsers[7]`, and
// its scripts likewise. An unknown local id throws; when create's reply hook calls this, invoke
// catches and logs the error.
void WebviewManager::onBrowserCreated(int localId, int browserId) {
  const auto pending = _pendingBrowsers.find(localId);
  if (pending == _pendingBrowsers.end())
    throw std::logic_error("no browser is pending under this local id");
  _browsers[browserId] = pending->second;
  _browserScripts[browserId] = _pendingScripts[localId];
  _pendingBrowsers.erase(pending);
  _pendingScripts.erase(localId);
}

void WebviewManager::removeWebView(int browserId) {
  if (browserId > 0)
    _browsers.erase(browserId);
}

// Erasing an absent id does nothing, so dispose and the destructor can both call this.
void WebviewManager::removePending(int localId) {
  _pendingBrowsers.erase(localId);
  _pendingScripts.erase(localId);
}

QCoro::Task<void> WebviewManager::quit() { co_await invoke(QStringLiteral("quit"), EncodableValue()); }

QCoro::Task<EncodableValue> WebviewManager::invoke(QString method, EncodableValue arguments,
                                                   std::function<void(const MethodResponse &)> onReply) {
  OneShot<std::optional<QByteArray>> replied;
  const QByteArray bytes = engine::StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
  _messenger->send(kChannel, bytes, [replied, onReply](std::optional<QByteArray> reply) {
    if (onReply && reply && !reply->isEmpty()) {
      // An error thrown by the hook must stop here: if it got out, `replied` would not be settled
      // and the caller would wait for ever.
      try {
        onReply(engine::StandardMethodCodec::decodeResponse(*reply));
      } catch (const std::exception &error) {
        qCDebug(lcWebview) << "Reply hook failed:" << error.what();
      }
    }
    replied.settle(std::move(reply));
  });
  const std::optional<QByteArray> reply = co_await replied;
  // No reply or an empty one means that no handler answered. An error the plug-in reports itself
  // arrives with content and becomes a PlatformException below.
  if (!reply || reply->isEmpty())
    throw engine::MissingPluginException(QStringLiteral("No implementation found for method %1 on channel %2")
                                             .arg(method, kChannel));
  const MethodResponse response = engine::StandardMethodCodec::decodeResponse(*reply);
  if (response.kind == MethodResponse::Kind::error)
    throw engine::PlatformException(response.code, response.message, response.details);
  if (response.kind == MethodResponse::Kind::notImplemented)
    throw engine::MissingPluginException(method);
  co_return response.value;
}

// `call` is taken by value, so the references below stay valid across the wait for the injected
// scripts.
QCoro::Task<EncodableValue> WebviewManager::methodCallhandler(engine::MethodCall call) {
  const QString &method = call.method;
  const EncodableValue &args = call.arguments;
  static const QStringList handled = {
      QStringLiteral("urlChanged"), QStringLiteral("titleChanged"), QStringLiteral("onConsoleMessage"),
      QStringLiteral("javascriptChannelMessage"), QStringLiteral("onTooltip"), QStringLiteral("onCursorChanged"),
      QStringLiteral("onFocusedNodeChangeMessage"), QStringLiteral("onImeCompositionRangeChangedMessage"),
      QStringLiteral("onLoadStart"), QStringLiteral("onLoadEnd")};
  if (!handled.contains(method))
    co_return EncodableValue();
  const int browserId = requireInt(args, QStringLiteral("browserId"));
  // For an unknown browser most events are dropped, but only after their arguments were checked,
  // so a malformed call fails whether or not anyone listens. The load events go further and throw
  // for it.
  const auto found = _browsers.find(browserId);
  WebViewController *browser = found == _browsers.end() ? nullptr : found->second;
  if (method == QLatin1String("javascriptChannelMessage")) {
    const QString channel = requireText(args, QStringLiteral("channel"));
    const QString message = requireText(args, QStringLiteral("message"));
    const QString callbackId = requireText(args, QStringLiteral("callbackId"));
    const QString frameId = requireText(args, QStringLiteral("frameId"));
    if (browser)
      browser->onJavascriptChannelMessage(channel, message, callbackId, frameId);
  } else if (method == QLatin1String("onTooltip")) {
    const QString text = requireText(args, QStringLiteral("text"));
    if (browser && browser->_onToolTip)
      browser->_onToolTip(text);
  } else if (method == QLatin1String("onCursorChanged")) {
    const int type = requireInt(args, QStringLiteral("type"));
    if (browser && browser->_onCursorChanged)
      browser->_onCursorChanged(type);
  } else if (method == QLatin1String("onFocusedNodeChangeMessage")) {
    const bool editable = requireBool(args, QStringLiteral("editable"));
    if (browser && browser->_onFocusedNodeChanged)
      browser->_onFocusedNodeChanged(editable);
  } else if (method == QLatin1String("onImeCompositionRangeChangedMessage")) {
    const int x = requireInt(args, QStringLiteral("x"));
    const int y = requireInt(args, QStringLiteral("y"));
    const int height = requireInt(args, QStringLiteral("height"));
    if (browser && browser->_onImeCompositionRangeChanged)
      browser->_onImeCompositionRangeChanged(x, y, height);
  } else if (method == QLatin1String("onLoadStart") || method == QLatin1String("onLoadEnd")) {
    requireText(args, QStringLiteral("urlId"));
    const auto scripts = _browserScripts.find(browserId);
    QList<UserScript> list;
    if (scripts != _browserScripts.end())
      list = method == QLatin1String("onLoadStart") ? scripts->second.retrieveLoadStartInjectScripts()
                                                    : scripts->second.retrieveLoadEndInjectScripts();
    // The browser can be removed while the scripts run, so `found` and `browser` are not used
    // after this wait and the id is asked for again.
    co_await injectUserScriptIfNeeds(browserId, std::move(list));
    if (!holds(browserId))
      throw engine::PlatformException(QStringLiteral("unknown_browser"),
                                      QStringLiteral("No browser has the id %1.").arg(browserId));
  }
  co_return EncodableValue();
}

QCoro::Task<void> WebviewManager::injectUserScriptIfNeeds(int browserId, QList<UserScript> scripts) {
  if (scripts.isEmpty())
    co_return;
  // A load can start while create is still in its 50 ms pause: the browser is registered from the
  // reply on, but its controller is not ready yet.
  if (const auto found = _browsers.find(browserId); found != _browsers.end())
    co_await found->second->ready();
  for (const UserScript &script : scripts) {
    // Looked up for each script, since the browser may be closed while an earlier one was awaited;
    // the remaining scripts are then passed over.
    const auto found = _browsers.find(browserId);
    if (found == _browsers.end())
      continue;
    co_await found->second->executeJavaScript(script.source);
  }
}

// ---- WebViewController

WebViewController::WebViewController(WebviewManager &manager, int localId) : _manager(manager), _localId(localId) {}

// The view goes first: its destructor still calls setters on this controller, which is intact
// here.
WebViewController::~WebViewController() {
  delete _view.data();
  _manager.removePending(_localId);
  // Takes out only its own entry: the id may be absent, or stand for another controller.
  if (const auto found = _manager._browsers.find(_browserId);
      found != _manager._browsers.end() && found->second == this)
    _manager._browsers.erase(found);
}

QCoro::Task<void> WebViewController::initialize(QString url, QSizeF size, double devicePixelRatio) {
  if (_disposed)
    co_return;
  _creating = Readiness();
  // A local copy, because create returns quietly if the controller was deleted while the reply was
  // awaited; after that only locals may be touched.
  const Readiness creating = *_creating;
  try {
    co_await create(std::move(url), size, devicePixelRatio);
    creating.succeed();
  } catch (...) {
    creating.fail(std::current_exception());
  }
  co_await creating.wait();
}

QCoro::Task<void> WebViewController::create(QString url, QSizeF size, double devicePixelRatio) {
  co_await _manager.ready();
  EncodableList args{url, devicePixelRatio, size.width(), size.height()};
  QPointer<WebViewController> self(this);
  // The browser is entered as the reply is delivered: the plug-in's next
  // call ("onLoadStart") must find it.
  auto onReply = [self](const MethodResponse &response) {
    const auto *list = response.value.get<EncodableList>();
    // A reply of the wrong shape is passed over here, as the same tests after the wait throw and
    // so fail the creation.
    if (!self || response.kind != MethodResponse::Kind::success || !list || list->size() != 2)
      return;
    const auto browserId = list->at(0).integer();
    const auto textureId = list->at(1).integer();
    if (!browserId || !textureId)
      return;
    // Both ids are stored before onBrowserCreated, which throws if dispose has already removed the
    // pending entry. dispose can then still close the browser by its id.
    self->_browserId = int(*browserId);
    self->_textureId = *textureId;
    self->_manager.onBrowserCreated(self->_localId, self->_browserId);
  };
  const EncodableValue reply = co_await _manager.invoke(QStringLiteral("create"), std::move(args), onReply);
  const auto *list = reply.get<EncodableList>();
  if (!list || list->size() != 2 || !list->at(0).integer() || !list->at(1).integer())
    throw std::runtime_error("the create reply is not a list of two ints");
  if (!self)
    co_return;
  co_await pause(kCreateSettle, this);
  // Made only now because the view reads the texture id when first shown. It gets no parent here,
  // and the destructor above deletes it if nothing else has.
  if (!_view)
    _view = new WebView(*this);
  if (!_value) {
    _value = true;
    emit valueChanged(true);
  }
}

QCoro::Task<void> WebViewController::ready() const {
  // This method is not a coroutine: the error leaves the call itself, not the task that is
  // awaited.
  if (!_creating)
    throw std::logic_error("ready asked for before initialize");
  return _creating->wait();
}

// After dispose a command ends quietly, so late pointer or focus events send nothing. The reply's
// value is dropped, but an error reply still throws from invoke.
QCoro::Task<void> WebViewController::send(QString method, EncodableValue arguments) {
  if (_disposed)
    co_return;
  co_await _manager.invoke(std::move(method), std::move(arguments));
}

QCoro::Task<void> WebViewController::executeJavaScript(QString script) {
  return send(QStringLiteral("executeJavaScript"), EncodableList{std::int32_t(_browserId), std::move(script)});
}

QCoro::Task<EncodableValue> WebViewController::evaluateJavascript(QString expression) {
  if (_disposed)
    co_return EncodableValue();
  EncodableList args{std::int32_t(_browserId), std::move(expression)};
  co_return co_await _manager.invoke(QStringLiteral("evaluateJavascript"), std::move(args));
}

QCoro::Task<void> WebViewController::reloadIgnoreCache() {
  return send(QStringLiteral("reloadIgnoreCache"), std::int32_t(_browserId));
}

QCoro::Task<void> WebViewController::clearBrowsingData(QString origin) {
  return send(QStringLiteral("clearBrowsingData"), EncodableList{std::int32_t(_browserId), std::move(origin)});
}

QCoro::Task<void> WebViewController::setClientFocus(bool focused) {
  return send(QStringLiteral("setClientFocus"), EncodableList{std::int32_t(_browserId), focused});
}

QCoro::Task<void> WebViewController::setSize(QSizeF size, double devicePixelRatio) {
  return send(QStringLiteral("setSize"),
              EncodableList{std::int32_t(_browserId), devicePixelRatio, size.width(), size.height()});
}

QCoro::Task<void> WebViewController::setScrollDelta(QPointF position, int dx, int dy) {
  return send(QStringLiteral("setScrollDelta"), EncodableList{std::int32_t(_browserId), rounded(position.x()),
                                                              rounded(position.y()), std::int32_t(dx),
                                                              std::int32_t(dy)});
}

// The four pointer calls share this argument order. Whole page pixels are sent: (10.5, 3.2)
// becomes 11 and 3.
QCoro::Task<void> WebViewController::sendPosition(QString method, QPointF position) {
  return send(std::move(method),
              EncodableList{std::int32_t(_browserId), rounded(position.x()), rounded(position.y())});
}

QCoro::Task<void> WebViewController::cursorMove(QPointF p) { return sendPosition(QStringLiteral("cursorMove"), p); }
QCoro::Task<void> WebViewController::cursorClickDown(QPointF p) {
  return sendPosition(QStringLiteral("cursorClickDown"), p);
}
QCoro::Task<void> WebViewController::cursorClickUp(QPointF p) {
  return sendPosition(QStringLiteral("cursorClickUp"), p);
}
QCoro::Task<void> WebViewController::cursorDragging(QPointF p) {
  return sendPosition(QStringLiteral("cursorDragging"), p);
}

void WebViewController::onJavascriptChannelMessage(const QString &channel, const QString &message,
                                                   const QString &callbackId, const QString &frameId) {
  if (_javascriptChannels.count(channel) == 0)
    qCDebug(lcWebview).noquote() << QStringLiteral("Channel \"%1\" is not exists").arg(channel);
}

QCoro::Task<void> WebViewController::dispose() {
  // A failed creation leaves nothing pending behind.
  _manager.removePending(_localId);
  // Creation still under way is waited for, since the browser id to close is known only from its
  // reply.
  if (_creating)
    co_await _creating->wait();
  // Tested after the wait: of two calls that waited together, the first sets the flag and the
  // second ends here.
  if (_disposed)
    co_return;
  // From here on send drops every command, so the close below goes to the manager's invoke
  // directly.
  _disposed = true;
  _manager.removeWebView(_browserId);
  if (_browserId > 0)
    co_await _manager.invoke(QStringLiteral("close"), std::int32_t(_browserId));
}

WebView *WebViewController::view() const { return _view; }

// There is no view before creation has made one or after it was destroyed; nothing is sent then.
QCoro::Task<void> WebViewController::syncSurfaceSize(bool force) {
  if (QPointer<WebView> view = _view)
    co_await view->reportSurfaceSize(force);
}

QCoro::Task<void> WebViewController::setSurfaceSize(QSizeF size, double devicePixelRatio) {
  if (QPointer<WebView> view = _view)
    co_await view->applySurfaceSize(size, devicePixelRatio);
}

} // namespace tarnwick::webview

#include "moc_webview_bridge.cpp"
