#pragma once

#include "engine/encodable_value.h"
#include "engine/method_channel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWidget;

namespace tarnwick::standins {

// Whether the page at `url` is on the web (http or https), not a local or
// inner page of the browser.
bool isWebUrl(const QUrl &url);

// What a failed load's reason from the engine says, in plain words for the
// person at the studio: `errorName` as the engine names it
// ("net::ERR_CONNECTION_REFUSED"), `httpStatus` for an answer that was an
// HTTP error (else 0).
QString plainLoadFailure(const QString &errorName, int httpStatus = 0);

class CefPage;

// One browser of the plug-in: a page and the view that renders it, kept off
// screen (but shown, so the page runs at full rate) until a view adopts it.
class CefBrowser : public QObject {
  Q_OBJECT
public:
  // `scriptLimit`: how long a script may take to answer.
  CefBrowser(int id, QWebEngineProfile *profile, QSize size, std::chrono::milliseconds scriptLimit,
             QObject *parent = nullptr);
  ~CefBrowser() override;

  int id() const { return _id; }
  // Null once something else destroyed it.
  QWebEngineView *view() const { return _view; }
  QUrl url() const;

  // Starts a load the plug-in asked for; the page's own loads are not
  // announced by loadAnnounced.
  void load(const QUrl &url);
  void reloadIgnoreCache();
  // Between a load's start and its end. A load asked for while one is under
  // way joins it: the page reports one start and one end for both.
  bool loading() const { return _loading; }

  // While collecting, executeJavaScript calls become the next load's
  // document-creation scripts instead of running.
  void beginCollectingScripts() { _collected = QStringList(); }
  bool collectingScripts() const { return _collected.has_value(); }
  void collectScript(const QString &source) { _collected->append(source); }
  // Installs what was collected as the document-creation scripts,
  // replacing the previous set; nothing collected keeps the previous set.
  void endCollectingScripts();

  // Runs `script` in the current page; `reply` gets the value in codec form
  // (undefined and exceptions: null), or an error after 5 s, when the
  // renderer ends or when the browser closes.
  void runScript(const QString &script, const engine::MethodReply &reply);

  // Leaves the geometry alone once a view has adopted the widget: the view
  // lays it out then.
  void resizeView(QSize size);
  // Input goes to the widget that renders the page; before the first frame
  // there is none and the input is dropped.
  void setFocused(bool focused);
  // Positions arrive in page pixels; the view's `surfaceZoom` maps them.
  void mouse(QEvent::Type type, QPoint position, Qt::MouseButtons buttons);
  void scroll(QPoint position, QPoint delta);

signals:
  void loadAnnounced(const QUrl &url);
  // `error`: why a load failed, in plain words (plainLoadFailure), else empty.
  void loadEnded(const QUrl &url, bool ok, const QString &error);
  void urlChanged(const QUrl &url);
  void titleChanged(const QString &title);
  void consoleMessage(int level, const QString &message, int line, const QString &source);
  void toolTipChanged(const QString &text);
  // 1 crosshair, 2 hand, 3 I-beam, 4 wait, 0 anything else.
  void cursorChanged(int type);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void failPendingScripts(const QString &code, const QString &message);
  QWidget *renderWidget();
  double zoom() const;
  void applyZoom();
  void readCursor();
  void readCursorSoon();

  int _id;
  std::chrono::milliseconds _scriptLimit;
  CefPage *_page;
  // A view that adopted the widget may outlive or precede this browser.
  QPointer<QWebEngineView> _view;
  bool _ownLoadPending = false;
  bool _loading = false;
  // Since the last load began: why it failed, and a failed end not yet sent.
  std::optional<QString> _loadError;
  bool _failureUntold = false;
  std::optional<QStringList> _collected;
  int _nextCallId = 1;
  std::map<int, engine::MethodReply> _pendingScripts;
  int _cursorType = 0;
};

} // namespace tarnwick::standins
