#pragma once

#include "core/async/one_shot.h"
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarnwick::webview {

enum class ScriptInjectTime { LOAD_START };

struct UserScript {
  QString source;
  ScriptInjectTime injectTime = ScriptInjectTime::LOAD_START;
};

// The page scripts of one browser, in the order they run.
class InjectUserScripts {
public:
  InjectUserScripts() = default;
  explicit InjectUserScripts(QList<UserScript> scripts) : _scripts(std::move(scripts)) {}
  void add(UserScript script) { _scripts.append(std::move(script)); }
  QList<UserScript> retrieveLoadStartInjectScripts() const;
  // No other time exists, so nothing runs at a load's end.
  QList<UserScript> retrieveLoadEndInjectScripts() const { return {}; }

private:
  QList<UserScript> _scripts;
};

// A named way for page code to post to the application; none is registered.
struct JavascriptChannel {
  QString name;
};

// Readiness that settles once, with success or an error.
class Readiness {
public:
  void succeed() const { _done.settle(std::exception_ptr()); }
  void fail(std::exception_ptr error) const { _done.settle(std::move(error)); }
  bool settled() const { return _done.settled(); }
  QCoro::Task<void> wait() const;

private:
  OneShot<std::exception_ptr> _done;
};

class WebviewManager;
class WebView;

// One browser of the plug-in. Owned by whoever asked the manager for it;
// `dispose` must end it.
class WebViewController : public QObject {
  Q_OBJECT
public:
  ~WebViewController() override;

  bool value() const { return _value; }
  int localId() const { return _localId; }
  int browserId() const { return _browserId; }
  std::int64_t textureId() const { return _textureId; }
  bool disposed() const { return _disposed; }

  QCoro::Task<void> initialize(QString url, QSizeF size, double devicePixelRatio);
  // Throws std::logic_error before `initialize`.
  QCoro::Task<void> ready() const;

  QCoro::Task<void> executeJavaScript(QString script);
  QCoro::Task<engine::EncodableValue> evaluateJavascript(QString expression);
  QCoro::Task<void> reloadIgnoreCache();
  QCoro::Task<void> clearBrowsingData(QString origin);
  QCoro::Task<void> setClientFocus(bool focused);

  // Used by the view that shows the browser.
  QCoro::Task<void> setSize(QSizeF size, double devicePixelRatio);
  QCoro::Task<void> setScrollDelta(QPointF position, int dx, int dy);
  QCoro::Task<void> cursorMove(QPointF position);
  QCoro::Task<void> cursorClickDown(QPointF position);
  QCoro::Task<void> cursorClickUp(QPointF position);
  QCoro::Task<void> cursorDragging(QPointF position);

  void setOnToolTip(std::function<void(QString)> fn) { _onToolTip = std::move(fn); }
  void setOnCursorChanged(std::function<void(int)> fn) { _onCursorChanged = std::move(fn); }
  void setOnFocusedNodeChanged(std::function<void(bool)> fn) { _onFocusedNodeChanged = std::move(fn); }
  void setOnImeCompositionRangeChanged(std::function<void(int, int, int)> fn) {
    _onImeCompositionRangeChanged = std::move(fn);
  }

  void onJavascriptChannelMessage(const QString &channel, const QString &message, const QString &callbackId,
                                  const QString &frameId);

  QCoro::Task<void> dispose();

  // The view of this browser, built once it exists; null before, or once
  // something else destroyed it.
  WebView *view() const;
  // Forwarded to the view; nothing without one.
  QCoro::Task<void> syncSurfaceSize(bool force = false);
  QCoro::Task<void> setSurfaceSize(QSizeF size, double devicePixelRatio);

signals:
  void valueChanged(bool value);

private:
  friend class WebviewManager;
  WebViewController(WebviewManager &manager, int localId);
  QCoro::Task<void> create(QString url, QSizeF size, double devicePixelRatio);
  QCoro::Task<void> send(QString method, engine::EncodableValue arguments);
  QCoro::Task<void> sendPosition(QString method, QPointF position);

  WebviewManager &_manager;
  std::optional<Readiness> _creating;
  bool _disposed = false;
  bool _value = false;
  int _localId;
  int _browserId = 0;
  std::int64_t _textureId = 0;
  std::map<QString, JavascriptChannel> _javascriptChannels;
  std::function<void(QString)> _onToolTip;
  std::function<void(int)> _onCursorChanged;
  std::function<void(bool)> _onFocusedNodeChanged;
  std::function<void(int, int, int)> _onImeCompositionRangeChanged;
  QPointer<WebView> _view;
};

// The process-wide manager of the browser channel: initialises the plug-in,
// hands out browsers, answers the plug-in's calls and quits it.
class WebviewManager : public QObject {
  Q_OBJECT
public:
  static WebviewManager &instance();
  // Test hook: a fresh manager on `messenger`, as if the process had just
  // started.
  static void resetForTest(engine::BinaryMessenger &messenger);

  bool value() const { return _value; }

  QCoro::Task<void> initialize();
  QCoro::Task<void> ready() const;
  std::unique_ptr<WebViewController> createWebView(InjectUserScripts scripts);
  void onBrowserCreated(int localId, int browserId);
  void removeWebView(int browserId);
  QCoro::Task<void> quit();

  int pendingCount() const { return int(_pendingBrowsers.size()); }
  bool holds(int browserId) const { return _browsers.count(browserId) > 0; }

signals:
  void valueChanged(bool value);

private:
  friend class WebViewController;
  explicit WebviewManager(engine::BinaryMessenger &messenger);
  QCoro::Task<engine::EncodableValue> methodCallhandler(engine::MethodCall call);
  QCoro::Task<void> injectUserScriptIfNeeds(int browserId, QList<UserScript> scripts);
  // Sends a call; `onReply` runs as soon as the reply is delivered, before
  // any later message of the plug-in is handled.
  QCoro::Task<engine::EncodableValue>
  invoke(QString method, engine::EncodableValue arguments,
         std::function<void(const engine::MethodResponse &)> onReply = {});
  void removePending(int localId);

  engine::BinaryMessenger *_messenger;
  engine::MethodChannel _channel;
  Readiness _creating;
  bool _value = false;
  std::map<int, WebViewController *> _browsers;
  std::map<int, InjectUserScripts> _browserScripts;
  std::map<int, WebViewController *> _pendingBrowsers;
  std::map<int, InjectUserScripts> _pendingScripts;
  int _nextLocalId = 1;
};

} // namespace tarnwick::webview
