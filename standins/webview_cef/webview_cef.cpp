/*
 * Serves a method channel through which an application opens web pages, drives them and hears
 * back, on top of Qt WebEngine. Calls reach one dispatcher, which checks the arguments and passes
 * them to the browser with the given id; what a browser signals goes back over the same channel as
 * notices. The browsers share one profile, which must be made, by init or soon after the first
 * window shows, before create can work. Loads and storage clearing are coroutines that outlive the
 * call that began them, so they check for their browser again after waiting.
 */
#include "standins/webview_cef/webview_cef.h"

#include "standins/webview_cef/cef_browser.h"
#include "standins/webview_cef/webview_cef_p.h"

#include "core/async/async.h"
#include "core/async/deadline.h"
#include "engine/method_channel.h"
#include "engine/texture_registry.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace tarnwick::standins {

Q_LOGGING_CATEGORY(lcCef, "tarnwick.webview_cef")

namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodReply;

// Wait between the first exposed window and the start of the engine; an init that comes sooner
// does not wait for it.
constexpr std::chrono::milliseconds kProfileSettle{500};
// Largest width or height in pixels. The error texts of setSize and create spell the number out,
// so they change with it.
constexpr int kMaxSize = 16384;
const QString kChannel = QStringLiteral("webview_cef");
// Qt WebEngine reads this variable as it starts, so makeProfile changes it just around the making
// of the profile.
const char kChromiumFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// The rendering prepareWebviewCefRendering chose.
WebviewRendering chosenRendering() {
  // Read from the scene graph's backend name rather than kept in a variable here: "software" is
  // the one name that counts as software, every other means OpenGL.
  return QQuickWindow::sceneGraphBackend() == QLatin1String("software") ? WebviewRendering::software
                                                                        : WebviewRendering::opengl;
}

// The share context prepareWebviewCefRendering put in place, made before
// the engine starts: the engine renders with OpenGL only through a made one.
// The software scene graph needs none.
void makeDeferredGlContext() {
  QOpenGLContext *share = QOpenGLContext::globalShareContext();
  // A context that is already valid stays as it is: creating it again would throw away the one
  // others may share with.
  if (!share || share->isValid() || chosenRendering() == WebviewRendering::software)
    return;
  // Screen and format take effect in create(), so both have to be set before it.
  share->setScreen(QGuiApplication::primaryScreen());
  share->setFormat(QSurfaceFormat::defaultFormat());
  if (!share->create())
    qCWarning(lcCef) << "The browser's OpenGL share context could not be made.";
}

QString reloadFailureText(const QString &reason) {
  return reason.isEmpty() ? QStringLiteral("The reload failed.") : QStringLiteral("The reload failed: ") + reason;
}

// Empties what a page keeps for its origin; sets a flag when done so the
// plug-in can tell (runJavaScript does not wait for promises).
const QString kClearStorageScript = QStringLiteral(R"JS((function () {
  window.__tarnwickStorageCleared = false;
  var jobs = [];
  try { localStorage.clear(); } catch (e) {}
  try { sessionStorage.clear(); } catch (e) {}
  try {
    if (window.indexedDB && indexedDB.databases)
      jobs.push(indexedDB.databases().then(function (dbs) {
        return Promise.all(dbs.map(function (db) {
          return new Promise(function (done) {
            var r = indexedDB.deleteDatabase(db.name);
            r.onsuccess = r.onerror = r.onblocked = function () { done(); };
          });
        }));
      }));
  } catch (e) {}
  try {
    if (window.caches)
      jobs.push(caches.keys().then(function (names) {
        return Promise.all(names.map(function (n) { return caches.delete(n); }));
      }));
  } catch (e) {}
  try {
    if (navigator.serviceWorker)
      jobs.push(navigator.serviceWorker.getRegistrations().then(function (regs) {
        return Promise.all(regs.map(function (r) { return r.unregister(); }));
      }));
  } catch (e) {}
  Promise.all(jobs.map(function (j) { return j.catch(function () {}); }))
    .then(function () { window.__tarnwickStorageCleared = true; },
          function () { window.__tarnwickStorageCleared = true; });
})();)JS");

// Nothing for a missing index as well as for a value of another type, so callers need one check
// for both.
std::optional<int> intAt(const EncodableList &list, size_t index) {
  if (index >= list.size())
    return std::nullopt;
  if (const auto value = list[index].integer())
    return int(*value);
  return std::nullopt;
}

// Takes doubles and integers alike, so a width sent as 800 or as 800.0 reads the same.
std::optional<double> numberAt(const EncodableList &list, size_t index) {
  if (index >= list.size())
    return std::nullopt;
  if (const auto *d = list[index].get<double>())
    return *d;
  if (const auto value = list[index].integer())
    return double(*value);
  return std::nullopt;
}

std::optional<QString> textAt(const EncodableList &list, size_t index) {
  if (index >= list.size())
    return std::nullopt;
  return list[index].text();
}

// Reads the width at `widthIndex` and the height right after it. The range is checked after
// rounding: 0.5 becomes 1 and passes, 0.4 becomes 0 and is refused, 16384.4 becomes 16384 and
// passes.
std::optional<QSize> sizeFrom(const EncodableList &list, size_t widthIndex) {
  const auto width = numberAt(list, widthIndex);
  const auto height = numberAt(list, widthIndex + 1);
  if (!width || !height)
    return std::nullopt;
  const long w = std::lround(*width);
  const long h = std::lround(*height);
  if (w < 1 || h < 1 || w > kMaxSize || h > kMaxSize)
    return std::nullopt;
  return QSize(int(w), int(h));
}

void badArguments(const MethodReply &reply, const QString &message) {
  reply.error(QStringLiteral("bad_arguments"), message);
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port(a.scheme() == "https" ? 443 : 80) ==
                                                                 b.port(b.scheme() == "https" ? 443 : 80);
}

// The origin as a page's `location.origin` reads it.
QString originText(const QUrl &url) {
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString(QUrl::FullyEncoded);
}

// Empties the storage of the next document of one origin before its own
// scripts run. The origin is passed as JSON text so it stays a string.
QString pendingClearScript(const QUrl &origin) {
  const QByteArray quoted = QJsonDocument(QJsonArray{originText(origin)}).toJson(QJsonDocument::Compact);
  // The script is installed for the whole profile and so meets documents of other origins too; the
  // comparison with location.origin makes it leave those alone. %1 is the place arg() fills, so
  // the script text must hold no other percent sign followed by a digit.
  return QStringLiteral("(function (o) { if (location.origin !== o[0]) return;"
                        " try { localStorage.clear(); } catch (e) {}"
                        " try { sessionStorage.clear(); } catch (e) {} })(%1);")
      .arg(QString::fromUtf8(quoted));
}

const QString kRootWithSandbox = QStringLiteral(
    "The preview can't run as root with its sandbox on: set QTWEBENGINE_DISABLE_SANDBOX=1, or run as "
    "your own user.");

// Holds the channel, the shared profile and the open browsers with their textures, keyed by id. It
// has no Q_OBJECT, so its connections lead to lambdas instead of slots of its own.
class WebviewCefPlugin : public QObject {
public:
  // The application object owns the plug-in and deletes it, so it must exist before the plug-in is
  // first asked for.
  WebviewCefPlugin() : QObject(QCoreApplication::instance()) {}
  // The profile is a child created before the browsers, and QObject deletes children in the order
  // they were added. Without this the profile would go while pages still use it.
  ~WebviewCefPlugin() override { closeAll(); }

  // Attaching again starts afresh: browsers opened over the earlier channel are closed before that
  // channel is replaced. The profile, once made, is kept.
  void attach(engine::BinaryMessenger &messenger) {
    closeAll();
    _channel.emplace(messenger, kChannel);
    _channel->setMethodCallHandler(
        [this](const MethodCall &call, const MethodReply &reply) { handle(call, reply); });
    makeProfileWhenIdle();
  }

  QWebEngineProfile *profile() const { return _profile; }
  // The load-start and reload limits are read when a wait begins, so a change reaches the next
  // wait. The script limit is handed to a browser when it is created, so open browsers keep their
  // old one.
  void setLimits(WebviewCefLimits limits) { _limits = limits; }

private:
  // Some methods take a bare value (init, close, reloadIgnoreCache), the others a list whose first
  // entry is the browser's id, apart from create, which has none yet. `args` refers to data that
  // need not outlive this call, so whatever a coroutine needs is passed to it by value.
  void handle(const MethodCall &call, const MethodReply &reply) {
    const auto *list = call.arguments.get<EncodableList>();
    const EncodableList empty;
    const EncodableList &args = list ? *list : empty;
    const QString &method = call.method;
    if (method == QLatin1String("init"))
      return init(call.arguments, reply);
    if (method == QLatin1String("create"))
      return create(args, reply);
    if (method == QLatin1String("quit")) {
      closeAll();
      return reply.success();
    }
    // Closing an id that is unknown or already closed succeeds too, so the application may close
    // twice.
    if (method == QLatin1String("close")) {
      if (const auto id = call.arguments.integer())
        close(int(*id));
      return reply.success();
    }
    // Answered when the reload has ended, not here: ownLoad takes the reply along.
    if (method == QLatin1String("reloadIgnoreCache")) {
      const auto id = call.arguments.integer();
      CefBrowser *browser = id ? find(int(*id)) : nullptr;
      if (!browser)
        return badArguments(reply, QStringLiteral("No browser has this id."));
      return detach(ownLoad(browser, std::nullopt, reply), QStringLiteral("Browser reload"));
    }
    const auto id = intAt(args, 0);
    CefBrowser *browser = id ? find(*id) : nullptr;
    if (!browser) {
      // Without a browser, a known method gets an argument error and an unknown one "not
      // implemented". A new method that takes an id belongs in this list as well as in its own
      // branch below.
      if (method == QLatin1String("executeJavaScript") || method == QLatin1String("evaluateJavascript") ||
          method == QLatin1String("setSize") || method == QLatin1String("clearBrowsingData") ||
          method == QLatin1String("setClientFocus") || method == QLatin1String("setScrollDelta") ||
          method.startsWith(QLatin1String("cursor")))
        return badArguments(reply, QStringLiteral("No browser has this id."));
      return reply.notImplemented();
    }
    if (method == QLatin1String("executeJavaScript")) {
      const auto script = textAt(args, 1);
      if (!script)
        return badArguments(reply, QStringLiteral("The script must be text."));
      // While ownLoad waits for the answer to onLoadStart, scripts sent here are meant for the
      // coming document. They are kept and answered at once, with no value, as they have not run
      // yet.
      if (browser->collectingScripts()) {
        browser->collectScript(*script);
        return reply.success();
      }
      return browser->runScript(*script, reply);
    }
    // Never collected, unlike executeJavaScript: the caller wants a value, so the expression runs
    // in the page as it is now.
    if (method == QLatin1String("evaluateJavascript")) {
      const auto expression = textAt(args, 1);
      if (!expression)
        return badArguments(reply, QStringLiteral("The expression must be text."));
      return browser->runScript(*expression, reply);
    }
    if (method == QLatin1String("setSize")) {
      // Width and height sit at 2 and 3, the same places as in create.
      const auto size = sizeFrom(args, 2);
      if (!size)
        return badArguments(reply, QStringLiteral("The size must be 1 to 16384 pixels each way."));
      browser->resizeView(*size);
      return reply.success();
    }
    if (method == QLatin1String("clearBrowsingData")) {
      const auto origin = textAt(args, 1);
      if (!origin || !isWebUrl(QUrl(*origin)))
        return badArguments(reply, QStringLiteral("The origin must be an http(s) address."));
      return detach(clearBrowsingData(browser->id(), QUrl(*origin), reply), QStringLiteral("Clearing browsing data"));
    }
    if (method == QLatin1String("setClientFocus")) {
      const auto *focused = args.size() > 1 ? args[1].get<bool>() : nullptr;
      if (!focused)
        return badArguments(reply, QStringLiteral("The focus must be a boolean."));
      browser->setFocused(*focused);
      return reply.success();
    }
    if (method == QLatin1String("setScrollDelta")) {
      const auto x = intAt(args, 1), y = intAt(args, 2), dx = intAt(args, 3), dy = intAt(args, 4);
      if (!x || !y || !dx || !dy)
        return badArguments(reply, QStringLiteral("The position and delta must be integers."));
      browser->scroll(QPoint(*x, *y), QPoint(*dx, *dy));
      return reply.success();
    }
    // The buttons are those held after the event, as Qt's mouse events have it: a press carries
    // the left button, its release none. A drag differs from a move just by the held button.
    static const std::map<QString, std::pair<QEvent::Type, Qt::MouseButtons>> mouse = {
        {QStringLiteral("cursorMove"), {QEvent::MouseMove, Qt::NoButton}},
        {QStringLiteral("cursorDragging"), {QEvent::MouseMove, Qt::LeftButton}},
        {QStringLiteral("cursorClickDown"), {QEvent::MouseButtonPress, Qt::LeftButton}},
        {QStringLiteral("cursorClickUp"), {QEvent::MouseButtonRelease, Qt::NoButton}},
    };
    if (const auto it = mouse.find(method); it != mouse.end()) {
      const auto x = intAt(args, 1), y = intAt(args, 2);
      if (!x || !y)
        return badArguments(reply, QStringLiteral("The position must be integers."));
      browser->mouse(it->second.first, QPoint(*x, *y), it->second.second);
      return reply.success();
    }
    reply.notImplemented();
  }

  // A repeated init finds the profile made and just replaces the user agent, which belongs to the
  // profile and so holds for all its browsers.
  void init(const EncodableValue &argument, const MethodReply &reply) {
    const auto userAgent = argument.text();
    if (!userAgent)
      return badArguments(reply, QStringLiteral("The user agent must be text."));
    if (const std::optional<QString> blocker = makeProfile())
      return reply.error(QStringLiteral("unavailable"), *blocker);
    _profile->setHttpUserAgent(*userAgent);
    reply.success();
  }

  // Starts the engine, unless it cannot start in this process: then why.
  std::optional<QString> makeProfile() {
    // Both init and the idle timer come here, and whichever is second finds the work done.
    if (_profile)
      return std::nullopt;
    // From here on the idle watch has nothing left to start. When the start is blocked, a later
    // init checks the environment afresh.
    disconnect(_idleWatch);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (std::optional<QString> blocker = webviewCefStartBlocker(::geteuid(), environment)) {
      // The exchange sets the flag and returns its old value, so the warning is logged once
      // however often the start is tried; the caller gets the reason each time.
      if (!std::exchange(_blockerLogged, true))
        qCWarning(lcCef).noquote() << *blocker;
      return blocker;
    }
    // Has to come before the profile, which starts the engine.
    makeDeferredGlContext();
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("browser"));
    const std::optional<QString> flags =
        webviewCefEngineFlags(chosenRendering(), environment, QCoreApplication::arguments());
    // Keeps "not set" apart from "set but empty", so that the restore below can unset the variable
    // or put back exactly what was there.
    const std::optional<QByteArray> ownFlags =
        qEnvironmentVariableIsSet(kChromiumFlags) ? std::optional(qgetenv(kChromiumFlags)) : std::nullopt;
    if (flags)
      qputenv(kChromiumFlags, flags->toLocal8Bit());
    _profile = new QWebEngineProfile(QStringLiteral("browser"), this);
    // The engine has read them; the studio's own children get the user's.
    if (flags && ownFlags)
      qputenv(kChromiumFlags, *ownFlags);
    else if (flags)
      qunsetenv(kChromiumFlags);
    _profile->setPersistentStoragePath(folder);
    _profile->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
    // Pages can't save files through this browser: each requested download is cancelled.
    connect(_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });
    QWebEngineCookieStore *cookies = _profile->cookieStore();
    // The cookie store reports cookies by signal and offers no list to read, so `_cookies` mirrors
    // it for clearBrowsingData. Both connections come before loadAllCookies, whose stored cookies
    // arrive through cookieAdded.
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { _cookies.append(cookie); });
    connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
      _cookies.removeIf([&](const QNetworkCookie &kept) { return kept.hasSameIdentifier(cookie); });
    });
    cookies->loadAllCookies();
    qCDebug(lcCef) << "The browser engine has started.";
    return std::nullopt;
  }

  // The profile starts the browser engine, which takes most of a second: it
  // is made a moment after the first window has shown, in a turn of its own,
  // so neither the first screen nor the first browser waits for it.
  void makeProfileWhenIdle() {
    auto *dispatcher = QAbstractEventDispatcher::instance(thread());
    // An engine already started, a watch already set or a thread without an event loop needs no
    // watch; init can still make the profile.
    if (_profile || _idleWatch || !dispatcher)
      return;
    // The event loop signals this each time it is about to sleep, so the check repeats until some
    // window is exposed, then removes itself.
    _idleWatch = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      const QWindowList windows = QGuiApplication::topLevelWindows();
      if (std::none_of(windows.begin(), windows.end(), [](const QWindow *w) { return w->isExposed(); }))
        return;
      disconnect(_idleWatch);
      // By then the first frame is out and the start-up's own work done.
      singleShotAfter(kProfileSettle, this, [this] { makeProfile(); });
    });
  }

  void create(const EncodableList &args, const MethodReply &reply) {
    // The profile exists after a successful init or once the idle start has run; a blocked start
    // leaves it null.
    if (!_profile)
      return reply.error(QStringLiteral("unavailable"), QStringLiteral("The browser is not initialised."));
    const auto address = textAt(args, 0);
    const auto size = sizeFrom(args, 2);
    if (!address || !isWebUrl(QUrl(*address)) || !numberAt(args, 1) || !size)
      return badArguments(reply, QStringLiteral("Create takes an http(s) address, a pixel ratio and a size of 1 to "
                                                "16384 pixels each way."));
    // Ids count up and are not reused, so a late call or a waiting coroutine with a closed
    // browser's id can't reach a newer one.
    const int id = _nextId++;
    auto *browser = new CefBrowser(id, _profile, *size, _limits.script, this);
    _browsers.emplace(id, browser);
    const std::int64_t texture = engine::textureRegistry().registerSurface(browser->view());
    _textures.emplace(id, texture);
    // Connected before the first load starts, so none of its signals is missed.
    wire(browser);
    // Answered before the load begins, so the application has been sent the id before onLoadStart
    // names it.
    reply.success(EncodableList{std::int32_t(id), std::int64_t(texture)});
    detach(ownLoad(browser, QUrl(*address), std::nullopt), QStringLiteral("Browser load"));
  }

  // A load of the plug-in's own: the application hears of it first and may
  // hand over the scripts the new document starts with.
  QCoro::Task<void> ownLoad(QPointer<CefBrowser> browser, std::optional<QUrl> url,
                            std::optional<MethodReply> reply) {
    // The callers pass a live browser and the coroutine runs at once up to its first co_await, so
    // no check is needed yet. After each wait the QPointer may have become null.
    const int id = browser->id();
    // A reload gives no address and is announced with the page's current one.
    const QUrl target = url.value_or(browser->url());
    // Comes before the announcement, because the application sends its executeJavaScript calls
    // while it handles onLoadStart.
    browser->beginCollectingScripts();
    EncodableMap message{{QStringLiteral("browserId"), std::int32_t(id)},
                         {QStringLiteral("urlId"), target.toString()}};
    auto call = _channel->invokeMethod(QStringLiteral("onLoadStart"), std::move(message));
    try {
      // A late answer or an error from the application doesn't stop the load; it goes on with the
      // scripts collected so far.
      co_await withTimeout(std::move(call), _limits.loadStart);
    } catch (const std::exception &error) {
      qCDebug(lcCef) << "onLoadStart failed:" << error.what();
    }
    if (!browser)
      co_return;
    // Document-creation scripts have to be in place before the document exists, hence before
    // load() or reloadIgnoreCache().
    browser->endCollectingScripts();
    // No reply to give means create's first load: it is started and left to report its end through
    // the signals wire() connected.
    if (!reply) {
      browser->load(target);
      co_return;
    }
    // The load's end: none when it succeeded, else why it failed.
    using LoadFailure = std::optional<QString>;
    // The lambdas hold copies that share one outcome, so whichever of the load's end and the
    // browser's closing happens settles what is awaited below.
    OneShot<LoadFailure> ended;
    // Connected before the reload starts, so even an end that comes at once is seen.
    auto connection = connect(browser.data(), &CefBrowser::loadEnded, browser.data(),
                              [ended](const QUrl &, bool ok, const QString &error) {
                                if (ok)
                                  ended.settle(std::nullopt);
                                else
                                  ended.settle(error);
                              });
    // A closed browser sends no loadEnded, so its destruction has to end the wait.
    QObject::connect(browser.data(), &QObject::destroyed, this,
                     [ended] { ended.settle(QStringLiteral("The browser was closed.")); });
    browser->reloadIgnoreCache();
    // `ended` is a parameter and not a capture: a coroutine keeps its parameters in its own frame,
    // while captures live in the lambda object.
    auto wait = [](OneShot<LoadFailure> ended) -> QCoro::Task<LoadFailure> { co_return co_await ended; };
    QCoro::Task<LoadFailure> first = wait(ended);
    // Two optionals are nested here. An empty outer one means no end within the limit; with an
    // outer value, an empty inner one means success and a text says why the load failed.
    std::optional<LoadFailure> end = co_await withTimeout(std::move(first), _limits.reload);
    // A page on its way ends however long its server takes to answer (a
    // starting app's is held until its build is done); only a reload that
    // started no load is given up.
    while (!end && browser && browser->loading()) {
      // The timed-out task was moved away, so each round waits on the same outcome with a new one.
      // With a reload limit of 10 s, a page answering after 25 s is caught in the third wait.
      QCoro::Task<LoadFailure> more = wait(ended);
      end = co_await withTimeout(std::move(more), _limits.reload);
    }
    if (browser)
      disconnect(connection);
    if (!end)
      reply->error(QStringLiteral("load_failed"), QStringLiteral("The reload did not end in time."));
    else if (*end)
      reply->error(QStringLiteral("load_failed"), reloadFailureText(**end));
    else
      reply->success();
  }

  // Deletes the origin's cookies at once, then takes one of two ways for its storage: through the
  // open page when that shows the origin, else at the start of the next document of that origin.
  QCoro::Task<void> clearBrowsingData(int id, QUrl origin, MethodReply reply) {
    // A copy, because the cookieRemoved handler takes entries out of `_cookies` while cookies are
    // being deleted.
    const QList<QNetworkCookie> cookies = _cookies;
    for (const QNetworkCookie &cookie : cookies) {
      QString domain = cookie.domain();
      if (domain.startsWith(QLatin1Char('.')))
        domain = domain.mid(1);
      if (domain == origin.host() || origin.host().endsWith(QLatin1Char('.') + domain))
        _profile->cookieStore()->deleteCookie(cookie);
    }
    CefBrowser *browser = find(id);
    if (!browser || !sameOrigin(browser->url(), origin)) {
      // A page's storage is reached only from a document of its origin: the
      // next one clears it before its own scripts run. The HTTP cache stays:
      // a navigation started while it is being cleared can stall for good
      // here, and the preview's next load after a clear bypasses it.
      clearAtNextDocument(origin);
    } else {
      _profile->clearHttpCache();
      OneShot<void> ran;
      // This reply tells that the script has run, not that its promises are done, so its content
      // is ignored and the flag is polled next.
      MethodReply started([ran](std::optional<QByteArray>) { ran.settle(); });
      browser->runScript(kClearStorageScript, started);
      co_await ran;
      // Up to 100 looks with pauses of 50 ms, about 5 s plus the time the scripts take. The clear
      // is answered after that even if the flag was never seen.
      for (int poll = 0; poll < 100; ++poll) {
        // Looked up again in each round, since the browser may have been closed during a wait.
        browser = find(id);
        if (!browser)
          break;
        OneShot<bool> answered;
        // An error, an undecodable answer or a value that isn't a boolean counts as not done, and
        // the next round asks again.
        MethodReply probe([answered](std::optional<QByteArray> bytes) {
          bool done = false;
          try {
            if (bytes) {
              const auto response = engine::StandardMethodCodec::decodeResponse(*bytes);
              const auto *flag = response.value.get<bool>();
              done = flag && *flag;
            }
          } catch (const engine::CodecError &) {
          }
          answered.settle(done);
        });
        browser->runScript(QStringLiteral("window.__tarnwickStorageCleared === true"), probe);
        if (co_await answered)
          break;
        OneShot<void> pause;
        singleShotAfter(std::chrono::milliseconds(50), this, [pause] { pause.settle(); });
        co_await pause;
      }
    }
    reply.success();
  }

  // Passes a browser's signals on as channel calls with its id added. These notices are not waited
  // for, unlike the onLoadStart that ownLoad sends for the plug-in's own loads; loadAnnounced
  // covers the page's.
  void wire(CefBrowser *browser) {
    const int id = browser->id();
    auto send = [this, id](const char *method, EncodableMap fields) {
      if (!_channel)
        return;
      fields.emplace(QStringLiteral("browserId"), std::int32_t(id));
      auto call = _channel->call(QString::fromLatin1(method), std::move(fields));
      detach(std::move(call), QStringLiteral("Browser notice"));
    };
    connect(browser, &CefBrowser::loadAnnounced, this, [send](const QUrl &url) {
      send("onLoadStart", {{QStringLiteral("urlId"), url.toString()}});
    });
    connect(browser, &CefBrowser::loadEnded, this, [this, send](const QUrl &url, bool ok) {
      // After a failed load the pending clear stays installed, so the next document of the origin
      // still gets it. onLoadEnd goes out either way.
      if (ok)
        documentLoaded(url);
      send("onLoadEnd", {{QStringLiteral("urlId"), url.toString()}});
    });
    connect(browser, &CefBrowser::urlChanged, this,
            [send](const QUrl &url) { send("urlChanged", {{QStringLiteral("url"), url.toString()}}); });
    connect(browser, &CefBrowser::titleChanged, this,
            [send](const QString &title) { send("titleChanged", {{QStringLiteral("title"), title}}); });
    connect(browser, &CefBrowser::consoleMessage, this,
            [send](int level, const QString &message, int line, const QString &source) {
              send("onConsoleMessage", {{QStringLiteral("level"), std::int32_t(level)},
                                        {QStringLiteral("message"), message},
                                        {QStringLiteral("source"), source},
                                        {QStringLiteral("line"), std::int32_t(line)}});
            });
    connect(browser, &CefBrowser::toolTipChanged, this,
            [send](const QString &text) { send("onTooltip", {{QStringLiteral("text"), text}}); });
    connect(browser, &CefBrowser::cursorChanged, this,
            [send](int shape) { send("onCursorChanged", {{QStringLiteral("type"), std::int32_t(shape)}}); });
  }

  // Null for an unknown id, and also when something else destroyed the browser while its entry is
  // still in the map.
  CefBrowser *find(int id) const {
    const auto it = _browsers.find(id);
    return it == _browsers.end() ? nullptr : it->second.data();
  }

  void clearAtNextDocument(const QUrl &origin) {
    const QString name = QStringLiteral("tarnwick-clear ") + originText(origin);
    QWebEngineScriptCollection *scripts = _profile->scripts();
    // One script for an origin is enough, so clearing it again before its next document adds
    // nothing.
    if (!scripts->find(name).isEmpty())
      return;
    QWebEngineScript script;
    script.setName(name);
    // Creation time puts it ahead of the page's own scripts, which would otherwise read the old
    // storage first.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(pendingClearScript(origin));
    scripts->insert(script);
    _pendingClears.push_back(origin);
  }

  // A document of the origin has started with its storage cleared.
  void documentLoaded(const QUrl &url) {
    QWebEngineScriptCollection *scripts = _profile->scripts();
    // Origins are compared with usual ports filled in, but the script is looked up by the stored
    // origin, the one whose text it was named with. One load can thus settle several entries.
    std::erase_if(_pendingClears, [&](const QUrl &origin) {
      if (!sameOrigin(url, origin))
        return false;
      for (const QWebEngineScript &script : scripts->find(QStringLiteral("tarnwick-clear ") + originText(origin)))
        scripts->remove(script);
      return true;
    });
  }

  void close(int id) {
    const auto it = _browsers.find(id);
    if (it == _browsers.end())
      return;
    // Deleting a null pointer does nothing, so a browser that was destroyed elsewhere still has
    // its map entry and texture tidied up here.
    delete it->second.data();
    _browsers.erase(it);
    engine::textureRegistry().unregisterSurface(_textures[id]);
    _textures.erase(id);
  }

  void closeAll() {
    // close() erases the entry it is given, so the loop takes the first one anew each time instead
    // of walking the map.
    while (!_browsers.empty())
      close(_browsers.begin()->first);
  }

  // Empty until attach() is first called.
  std::optional<engine::MethodChannel> _channel;
  // Null until makeProfile succeeds, then kept as a child of the plug-in to its end.
  QWebEngineProfile *_profile = nullptr;
  WebviewCefLimits _limits;
  // Converts to true while the watch is connected, which keeps makeProfileWhenIdle from adding a
  // second one.
  QMetaObject::Connection _idleWatch;
  bool _blockerLogged = false;
  QList<QNetworkCookie> _cookies;
  // Origins cleared while no browser showed them.
  std::vector<QUrl> _pendingClears;
  // Guarded pointers, since a browser can be destroyed other than by close(). Its id stays here
  // until close() removes it.
  std::map<int, QPointer<CefBrowser>> _browsers;
  // Has the same ids as `_browsers`: create adds to both and close removes from both.
  std::map<int, std::int64_t> _textures;
  int _nextId = 1;
};

} // namespace

namespace {
WebviewCefPlugin &plugin() {
  // Lives as long as the application; its destructor closes the browsers
  // before the profile goes.
  static auto *instance = new WebviewCefPlugin;
  return *instance;
}
} // namespace

// May be called again with another messenger, which closes the open browsers and moves the plug-in
// over to it.
void registerWebviewCef(engine::BinaryMessenger &messenger) { plugin().attach(messenger); }

namespace {

// Split into whole words, so flags are compared entire and extra spaces don't matter: " --a
// --no-sandbox" gives --a and --no-sandbox.
QStringList chromiumFlags(const QProcessEnvironment &environment) {
  return environment.value(QString::fromLatin1(kChromiumFlags)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool sandboxOff(const QProcessEnvironment &environment) {
  // Qt WebEngine turns the sandbox off for the variable set to anything.
  return environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")) ||
         chromiumFlags(environment).contains(QLatin1String("--no-sandbox"));
}

} // namespace

// User and environment come in as arguments, so the answer depends on nothing else. Nothing
// returned means the engine may start; a text says why not.
std::optional<QString> webviewCefStartBlocker(unsigned effectiveUser, const QProcessEnvironment &environment) {
  if (effectiveUser != 0 || sandboxOff(environment))
    return std::nullopt;
  return kRootWithSandbox;
}

// Returns the full new value for the flags variable, or nothing when it should stay as it is: with
// OpenGL rendering, with the sandbox on, with the flag already given, or with flags coming from
// the command line while the variable is unset.
std::optional<QString> webviewCefEngineFlags(WebviewRendering rendering, const QProcessEnvironment &environment,
                                             const QStringList &arguments) {
  const QString variable = QString::fromLatin1(kChromiumFlags);
  // Set, the variable would hide what the command line gives after --webEngineArgs.
  if (rendering != WebviewRendering::software || !sandboxOff(environment) ||
      chromiumFlags(environment).contains(QLatin1String("--no-zygote")) ||
      (!environment.contains(variable) && arguments.contains(QLatin1String("--webEngineArgs"))))
    return std::nullopt;
  // The user's flags stay in front: "--a" becomes "--a --no-zygote". With the variable unset, the
  // outer trim removes the leading space and leaves "--no-zygote".
  return (environment.value(variable).trimmed() + QStringLiteral(" --no-zygote")).trimmed();
}

void setWebviewCefLimits(WebviewCefLimits limits) { plugin().setLimits(limits); }

// Null until the engine has been started by init or the idle timer. The plug-in keeps ownership.
QWebEngineProfile *webviewCefProfile() { return plugin().profile(); }

} // namespace tarnwick::standins
