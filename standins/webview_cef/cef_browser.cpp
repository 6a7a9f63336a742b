/*
 * Drives a web page in an off-screen Qt WebEngine view and turns its signals into the browser's
 * own. Two pairs of flags order the loads: one tells the browser's own loads from the page's, the
 * other joins a failed end with its reason, whichever comes first. Scripts wait in a map by call
 * id until a result, a timeout, the renderer's end or destruction takes them out and answers.
 * Input is sent as made-up Qt events to the view's focus proxy, the widget that draws the page,
 * and is dropped while there is none. After mouse and wheel input the cursor is read back.
 */
#include "standins/webview_cef/cef_browser.h"

#include "core/async/deadline.h"
#include "standins/webview_cef/webview_cef_p.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWidget>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

namespace tarnwick::standins {

bool isWebUrl(const QUrl &url) {
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// An HTTP status above 0 wins over the error name; callers pass 0 when the failure was not an HTTP
// answer.
QString plainLoadFailure(const QString &errorName, int httpStatus) {
  if (httpStatus == 404)
    return QStringLiteral("The app's server has no page at this address.");
  if (httpStatus > 0)
    return QStringLiteral("The app's server answered with an error (HTTP %1).").arg(httpStatus);
  static const std::pair<const char *, const char *> plain[] = {
      {"ERR_CONNECTION_REFUSED", "The app's server refused the connection."},
      {"ERR_EMPTY_RESPONSE", "The app's server closed the connection without an answer."},
      {"ERR_CONNECTION_CLOSED", "The app's server closed the connection without an answer."},
      {"ERR_CONNECTION_RESET", "The connection to the app's server was cut off."},
      {"ERR_TIMED_OUT", "The app's server did not answer in time."},
      {"ERR_CONNECTION_TIMED_OUT", "The app's server did not answer in time."},
      {"ERR_NAME_NOT_RESOLVED", "The app's server address could not be found."},
      {"ERR_FILE_NOT_FOUND", "The app's server has no page at this address."},
  };
  // Drops any prefix up to the last "::", so net::ERR_TIMED_OUT is looked up as ERR_TIMED_OUT; a
  // name without one stays whole.
  const QString name = errorName.section(QLatin1String("::"), -1);
  for (const auto &[code, text] : plain)
    if (name == QLatin1String(code))
      return QString::fromLatin1(text);
  return QStringLiteral("The app's page could not be loaded.");
}

namespace {

// The page settles its cursor a moment after the input that changed it.
constexpr std::chrono::milliseconds kCursorSettle{60};

// Where a browser's own view waits for a view to adopt it: beyond any screen.
constexpr QPoint kOffScreen{-30000, -30000};

int cursorType(Qt::CursorShape shape) {
  switch (shape) {
  case Qt::CrossCursor:
    return 1;
  case Qt::PointingHandCursor:
    return 2;
  case Qt::IBeamCursor:
    return 3;
  case Qt::WaitCursor:
  case Qt::BusyCursor:
    return 4;
  default:
    return 0;
  }
}

// Lists and maps are converted item by item through recursion. A type without a case, an invalid
// QVariant among them, becomes an empty value.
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
    // 3.0 becomes a 32-bit 3, 3000000000.0 a 64-bit integer, and 2.5 stays a double. The bound
    // lies just under 2^53, where doubles still hold each whole number exactly; it also keeps
    // infinity out of the cast, and NaN already fails the comparison with its floor.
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
  // Each request for a feature permission is answered at once with a denial, so the page is not
  // left waiting for a prompt.
  CefPage(QWebEngineProfile *profile, CefBrowser *browser) : QWebEnginePage(profile, browser), _browser(browser) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
              setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
  }

protected:
  // Frames inside the page may go to any scheme; only the main frame is held to http and https.
  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
    return !isMainFrame || isWebUrl(url);
  }
  // Qt drops the request for a window when it gets no page for it.
  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                const QString &source) override {
    emit _browser->consoleMessage(int(level), message, line, source);
  }

private:
  CefBrowser *_browser;
};

CefBrowser::CefBrowser(int id, QWebEngineProfile *profile, QSize size, std::chrono::milliseconds scriptLimit,
                       QObject *parent)
    : QObject(parent), _id(id), _scriptLimit(scriptLimit), _page(new CefPage(profile, this)), _view(new QWebEngineView) {
  _view->setAttribute(Qt::WA_DontShowOnScreen);
  // The web view maps its window all the same (its renderer needs one): an
  // unmanaged one outside every screen that takes no focus or input, so no
  // stray window shows over the studio or catches its clicks.
  _view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                        Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
  _view->setAttribute(Qt::WA_ShowWithoutActivating);
  _view->move(kOffScreen);
  _view->setPage(_page);
  _view->resize(size);
  _view->installEventFilter(this);
  _view->show();

  connect(_page, &QWebEnginePage::loadStarted, this, [this] {
    _loading = true;
    // Clears the flag as it reads it, so one load() or reload swallows one start and the page's
    // next navigation is announced.
    if (std::exchange(_ownLoadPending, false))
      return;
    emit loadAnnounced(_page->requestedUrl());
  });
  // Why a load failed is told only by the page's loading info, which this
  // Qt sends after loadFinished (later ones before it): a failed end waits
  // for its reason.
  connect(_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
    // If loadFinished(false) came first, it left _failureUntold set and the end is emitted here;
    // otherwise only the reason is stored for it to use. Either way one loadEnded goes out. A new
    // start clears both, so an old reason can't be told for a later load.
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      _loadError.reset();
      _failureUntold = false;
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus: {
      // The error code is an HTTP status only in this domain; in others it is a different
      // numbering, so 0 is passed and the name decides.
      const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
      qCDebug(lcCef).noquote() << "The load of" << info.url().toString() << "failed:"
                              << (http ? QStringLiteral("HTTP %1").arg(info.errorCode()) : info.errorString());
      _loadError = plainLoadFailure(info.errorString(), http ? info.errorCode() : 0);
      if (std::exchange(_failureUntold, false))
        emit loadEnded(_page->url(), false, *_loadError);
      break;
    }
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      break;
    }
  });
  connect(_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    _loading = false;
    renderWidget();
    applyZoom();
    if (ok || _loadError)
      emit loadEnded(_page->url(), ok, ok ? QString() : *_loadError);
    else
      _failureUntold = true;
  });
  connect(_page, &QWebEnginePage::urlChanged, this, &CefBrowser::urlChanged);
  connect(_page, &QWebEnginePage::titleChanged, this, &CefBrowser::titleChanged);
  connect(_page, &QWebEnginePage::renderProcessTerminated, this,
          [this] { failPendingScripts(QStringLiteral("renderer_ended"), QStringLiteral("The page's renderer ended.")); });
}

CefBrowser::~CefBrowser() {
  // Answers the callers while the object is still whole. It also empties the map, so a script
  // callback that comes during the deletions below finds no entry.
  failPendingScripts(QStringLiteral("closed"), QStringLiteral("The browser was closed."));
  // The view goes before its page; the page is a child of this object. Its
  // events stop reaching this filter first: a view half torn down is no
  // longer a QWebEngineView.
  if (_view)
    _view->removeEventFilter(this);
  // The view may already be gone, which leaves the pointer null; deleting null does nothing.
  delete _view.data();
  delete _page;
}

QUrl CefBrowser::url() const { return _page->url(); }

void CefBrowser::load(const QUrl &url) {
  // Joining a load under way brings no start to swallow: the page's next
  // load of its own would go unannounced.
  _ownLoadPending = !_loading;
  _page->load(url);
}

void CefBrowser::reloadIgnoreCache() {
  // Same rule as in load(): a start is swallowed only when this call brings one.
  _ownLoadPending = !_loading;
  _page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

// Swaps the page's installed scripts for the collected ones. With nothing collected, the installed
// ones stay as they are.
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
    // Runs before the page's own scripts, in their world, so that what it defines is visible to
    // them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    list.append(script);
  }
  scripts.insert(list);
}

// The result and the time limit race for the map entry; whichever finds it first removes it and
// replies, and the other finds nothing and returns.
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
    // Copied out because the erase destroys the entry, and erased before replying so that the
    // reply may start another script.
    const engine::MethodReply reply = it->second;
    self->_pendingScripts.erase(it);
    reply.success(toEncodable(value));
  });
  // Not cancelled when the result arrives: ids count up, so a late timer does not meet a newer
  // call. The limit ends only the wait; the script itself runs on in the page.
  singleShotAfter(_scriptLimit, this, [this, callId] {
    const auto it = _pendingScripts.find(callId);
    if (it == _pendingScripts.end())
      return;
    const engine::MethodReply reply = it->second;
    _pendingScripts.erase(it);
    reply.error(QStringLiteral("timeout"), QStringLiteral("The page did not answer the script in time."));
  });
}

void CefBrowser::failPendingScripts(const QString &code, const QString &message) {
  // Takes the whole map first: a reply that calls runScript() adds to the new one and does not
  // disturb this loop.
  const auto pending = std::exchange(_pendingScripts, {});
  for (const auto &[callId, reply] : pending)
    reply.error(code, message);
}

void CefBrowser::resizeView(QSize size) {
  // Once the view has a parent widget, its size is left to that side.
  if (_view && !_view->parentWidget())
    _view->resize(size);
}

// Read from a dynamic property on the view. A missing, non-numeric, zero or negative value counts
// as 1.0.
double CefBrowser::zoom() const {
  const QVariant value = _view ? _view->property("surfaceZoom") : QVariant();
  const double zoom = value.isValid() ? value.toDouble() : 1.0;
  return zoom > 0 ? zoom : 1.0;
}

void CefBrowser::applyZoom() {
  // Qt ignores factors outside its range.
  _page->setZoomFactor(std::clamp(zoom(), 0.25, 5.0));
}

void CefBrowser::readCursor() {
  // The page's cursor sits on the render item, never on a widget.
  auto *quick = _view ? qobject_cast<QQuickWidget *>(_view->focusProxy()) : nullptr;
  QQuickItem *root = quick ? quick->rootObject() : nullptr;
  if (!root)
    return;
  // The render item is the root's first child; with no children the root itself is read.
  QQuickItem *item = root->childItems().isEmpty() ? root : root->childItems().constFirst();
  const int type = cursorType(item->cursor().shape());
  // Stores the new type and emits only if it differs from the last one.
  if (type != std::exchange(_cursorType, type))
    emit cursorChanged(type);
}

void CefBrowser::readCursorSoon() {
  // Read now for a cursor already in place, and again after the delay for one the page sets late.
  readCursor();
  singleShotAfter(kCursorSettle, this, [this] { readCursor(); });
}

QWidget *CefBrowser::renderWidget() { return _view ? _view->focusProxy() : nullptr; }

void CefBrowser::setFocused(bool focused) {
  QWidget *widget = renderWidget();
  if (!widget)
    return;
  // Sent straight to the widget, since the view's window refuses real focus.
  QFocusEvent event(focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(widget, &event);
}

void CefBrowser::mouse(QEvent::Type type, QPoint position, Qt::MouseButtons buttons) {
  QWidget *widget = renderWidget();
  if (!widget)
    return;
  // Qt expects a move to name no button, with held ones only in buttons; presses and releases
  // count as the left button.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  // Positions arrive unzoomed: (100, 50) at zoom 1.5 lands on (150, 75) in the widget.
  const QPointF at = QPointF(position) * zoom();
  QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
  readCursorSoon();
}

void CefBrowser::scroll(QPoint position, QPoint delta) {
  QWidget *widget = renderWidget();
  if (!widget)
    return;
  const QPointF at = QPointF(position) * zoom();
  // The delta goes in as the angle delta, in eighths of a degree (120 is one notch of a usual
  // wheel), with no pixel delta. Unlike the position, it is not scaled by the zoom.
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(widget, &event);
  readCursorSoon();
}

bool CefBrowser::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _view) {
    // Qt WebEngine sets the page's tooltip, as plain text, on the view.
    if (event->type() == QEvent::ToolTipChange)
      emit toolTipChanged(_view->toolTip());
    else if (event->type() == QEvent::DynamicPropertyChange &&
             static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "surfaceZoom")
      applyZoom();
  }
  // Events are only observed here; the view still gets them.
  return QObject::eventFilter(watched, event);
}

} // namespace tarnwick::standins

#include "moc_cef_browser.cpp"
