#include "standins/webview_cef/cef_browser.h"

#include "core/async/deadline.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>

#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

namespace tarnwick::standins {

namespace {

constexpr std::chrono::seconds kScriptLimit{5};

bool isWebUrl(const QUrl &url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

engine::EncodableValue toEncodable(const QVariant &value) {
  switch (value.metaType().id()) {
  case QMetaType::Bool:
    return value.toBool();
  case QMetaType::Int:
    return std::int32_t(value.toInt());
  case QMetaType::LongLong:
  case QMetaType::UInt:
    return std::int64_t(value.toLongLong());
  case QMetaType::Double: {
    // Whole numbers come back as integers, as the page wrote them.
    const double number = value.toDouble();
    if (number == std::floor(number) && std::abs(number) < 9.0e15) {
      const auto whole = std::int64_t(number);
      if (whole >= INT32_MIN && whole <= INT32_MAX)
        return std::int32_t(whole);
      return whole;
    }
    return number;
  }
  case QMetaType::QString:
    return value.toString();
  case QMetaType::QVariantList: {
    engine::EncodableList list;
    for (const QVariant &item : value.toList())
      list.push_back(toEncodable(item));
    return list;
  }
  case QMetaType::QVariantMap: {
    engine::EncodableMap map;
    const QVariantMap source = value.toMap();
    for (auto it = source.begin(); it != source.end(); ++it)
      map.emplace(it.key(), toEncodable(it.value()));
    return map;
  }
  default:
    return {};
  }
}

} // namespace

// Keeps the page on the web: main-frame navigations stay on http(s), and no
// new window opens.
class CefPage : public QWebEnginePage {
public:
  CefPage(QWebEngineProfile *profile, CefBrowser *browser) : QWebEnginePage(profile, browser), _browser(browser) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
              setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
  }

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
    return !isMainFrame || isWebUrl(url);
  }
  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                const QString &source) override {
    emit _browser->consoleMessage(int(level), message, line, source);
  }

private:
  CefBrowser *_browser;
};

CefBrowser::CefBrowser(int id, QWebEngineProfile *profile, QSize size, QObject *parent)
    : QObject(parent), _id(id), _page(new CefPage(profile, this)), _view(new QWebEngineView) {
  _view->setAttribute(Qt::WA_DontShowOnScreen);
  _view->setPage(_page);
  _view->resize(size);
  _view->show();

  connect(_page, &QWebEnginePage::loadStarted, this, [this] {
    if (std::exchange(_ownLoadPending, false))
      return;
    emit loadAnnounced(_page->requestedUrl());
  });
  connect(_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    renderWidget();
    emit loadEnded(_page->url(), ok);
  });
  connect(_page, &QWebEnginePage::urlChanged, this, &CefBrowser::urlChanged);
  connect(_page, &QWebEnginePage::titleChanged, this, &CefBrowser::titleChanged);
  connect(_page, &QWebEnginePage::renderProcessTerminated, this,
          [this] { failPendingScripts(QStringLiteral("renderer_ended"), QStringLiteral("The page's renderer ended.")); });
}

CefBrowser::~CefBrowser() {
  failPendingScripts(QStringLiteral("closed"), QStringLiteral("The browser was closed."));
  // The view goes before its page; the page is a child of this object.
  delete _view;
  delete _page;
}

QUrl CefBrowser::url() const { return _page->url(); }

void CefBrowser::load(const QUrl &url) {
  _ownLoadPending = true;
  _page->load(url);
}

void CefBrowser::reloadIgnoreCache() {
  _ownLoadPending = true;
  _page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void CefBrowser::endCollectingScripts() {
  const QStringList sources = _collected.value_or(QStringList());
  _collected.reset();
  if (sources.isEmpty())
    return;
  QWebEngineScriptCollection &scripts = _page->scripts();
  scripts.clear();
  QList<QWebEngineScript> list;
  for (qsizetype i = 0; i < sources.size(); ++i) {
    QWebEngineScript script;
    script.setName(QStringLiteral("load-start-%1").arg(i));
    script.setSourceCode(sources[i]);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    list.append(script);
  }
  scripts.insert(list);
}

void CefBrowser::runScript(const QString &script, const engine::MethodReply &reply) {
  const int callId = _nextCallId++;
  _pendingScripts.emplace(callId, reply);
  QPointer<CefBrowser> self(this);
  _page->runJavaScript(script, QWebEngineScript::MainWorld, [self, callId](const QVariant &value) {
    if (!self)
      return;
    const auto it = self->_pendingScripts.find(callId);
    if (it == self->_pendingScripts.end())
      return;
    const engine::MethodReply reply = it->second;
    self->_pendingScripts.erase(it);
    reply.success(toEncodable(value));
  });
  singleShotAfter(kScriptLimit, this, [this, callId] {
    const auto it = _pendingScripts.find(callId);
    if (it == _pendingScripts.end())
      return;
    const engine::MethodReply reply = it->second;
    _pendingScripts.erase(it);
    reply.error(QStringLiteral("timeout"), QStringLiteral("The page did not answer the script in time."));
  });
}

void CefBrowser::failPendingScripts(const QString &code, const QString &message) {
  const auto pending = std::exchange(_pendingScripts, {});
  for (const auto &[callId, reply] : pending)
    reply.error(code, message);
}

void CefBrowser::resizeView(QSize size) { _view->resize(size); }

QWidget *CefBrowser::renderWidget() {
  QWidget *widget = _view->focusProxy();
  if (widget && widget != _watched) {
    _watched = widget;
    widget->installEventFilter(this);
  }
  return widget;
}

void CefBrowser::setFocused(bool focused) {
  QWidget *widget = renderWidget();
  if (!widget)
    return;
  QFocusEvent event(focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(widget, &event);
}

void CefBrowser::mouse(QEvent::Type type, QPoint position, Qt::MouseButtons buttons) {
  QWidget *widget = renderWidget();
  if (!widget)
    return;
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(position), widget->mapToGlobal(QPointF(position)), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void CefBrowser::scroll(QPoint position, QPoint delta) {
  QWidget *widget = renderWidget();
  if (!widget)
    return;
  QWheelEvent event(QPointF(position), widget->mapToGlobal(QPointF(position)), delta, delta, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

bool CefBrowser::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _watched) {
    if (event->type() == QEvent::ToolTipChange)
      emit toolTipChanged(_watched->toolTip());
    else if (event->type() == QEvent::CursorChange)
      emit cursorChanged(int(_watched->cursor().shape()));
  }
  return QObject::eventFilter(watched, event);
}

} // namespace tarnwick::standins
