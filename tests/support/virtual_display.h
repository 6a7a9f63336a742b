#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace tarnwick::test {

// A virtual X display (Xvfb) of the caller's own, taking clients by the time
// the constructor returns, and gone with the object. The server never
// resets: an X server that resets when its last client leaves refuses the
// connections that arrive meanwhile, so a client that came and went (a
// probe, the previous program) would make the next one fail to connect.
// A server that ends or does not answer a client is replaced by another,
// and the replacement is said on stderr.
class VirtualDisplay {
public:
  // `serverArguments` go to Xvfb besides its own (e.g. "-audit 4", which
  // logs each client's connection on stderr).
  explicit VirtualDisplay(QSize screen = QSize(1280, 800), QStringList serverArguments = {});
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;

  // ":N"; empty when no server could be brought up, and then failure() says
  // why, with what the servers wrote on stderr.
  const QString &name() const { return _name; }
  const QString &failure() const { return _failure; }
  // What the running server has written on stderr so far.
  QByteArray serverOutput();

  // Whether an X client can connect to `display` (":N") now: the server
  // answers a connection's setup with success within `bound`. Otherwise
  // `why` (when given) says what happened.
  static bool acceptsClients(const QString &display, std::chrono::milliseconds bound, QString *why = nullptr);

private:
  // Starts one server and waits until it takes clients; answers whether it
  // does, else says why in `why`.
  bool start(QSize screen, const QStringList &serverArguments, QString &why);
  void stop();

  std::unique_ptr<QProcess> _server;
  QByteArray _output;
  QString _name;
  QString _failure;
};

// A window manager (openbox) managing a display's windows, as on a desktop:
// frames, focus and placement. It has taken the screen by the time the
// constructor returns, and goes with the object.
class WindowManager {
public:
  explicit WindowManager(const QString &display);
  ~WindowManager();
  WindowManager(const WindowManager &) = delete;
  WindowManager &operator=(const WindowManager &) = delete;

  // Empty once it runs, else why it does not, with what it wrote.
  const QString &failure() const { return _failure; }

private:
  std::unique_ptr<QProcess> _process;
  QString _failure;
};

} // namespace tarnwick::test
