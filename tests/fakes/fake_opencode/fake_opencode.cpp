// A stand-in for the coding agent's server: `opencode serve --hostname
// 127.0.0.1 --port N`, answering the few HTTP requests the studio sends and
// streaming scripted event frames. FAKE_OPENCODE_SCRIPT names a JSON file:
//   startDelayMs, health ("healthy", "503", "plain", "never", "close"),
//   paths {"/provider": {"status", "body", "delayMs"}}, exitAfterMs, exitCode,
//   ignoreTerm, launcher, output [lines], events [frames], report (a path;
//   a launcher's server child writes <report>.child).
// A frame is {"event": {...}}, {"raw": "text"}, {"comment": "text"},
// {"crlf": {...}}, {"splitUtf8": {...}}, {"delayMs": n}, {"drop": true} or
// {"end": true}. POST /__fake/emit takes a list of frames for every open
// event stream; GET /__fake/requests lists the requests so far; POST
// /__fake/exit answers, then exits with exitCode. With OPENCODE_SERVER_PASSWORD
// set, every other request needs its Basic authorisation (user
// OPENCODE_SERVER_USERNAME, else "opencode") or gets 401.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <csignal>
#include <cstdio>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

QJsonObject g_script;
QJsonArray g_requests;
QList<QPointer<QTcpSocket>> g_streams;
// "Basic ..." when OPENCODE_SERVER_PASSWORD is set, as the real server asks.
QByteArray g_authorization;

void respond(QTcpSocket *socket, int status, const QByteArray &body,
             const QByteArray &type = "application/json") {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
  socket->write(head + body);
  socket->disconnectFromHost();
}

QByteArray frameText(const QJsonObject &event, const char *eol) {
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + eol + eol;
}

// Sends `frames` on `socket` one after another; delays keep the order.
void sendFrames(QPointer<QTcpSocket> socket, QJsonArray frames) {
  while (!frames.isEmpty() && socket) {
    const QJsonObject frame = frames.first().toObject();
    frames.removeFirst();
    if (frame.contains("delayMs")) {
      QTimer::singleShot(frame.value("delayMs").toInt(), socket, [socket, frames] { sendFrames(socket, frames); });
      return;
    }
    if (frame.contains("event")) {
      socket->write(frameText(frame.value("event").toObject(), "\n"));
    } else if (frame.contains("crlf")) {
      // Lines end in CR LF; the block still ends with two LF.
      socket->write("data: " + QJsonDocument(frame.value("crlf").toObject()).toJson(QJsonDocument::Compact) +
                    "\r\n\n");
    } else if (frame.contains("raw")) {
      socket->write(frame.value("raw").toString().toUtf8());
    } else if (frame.contains("comment")) {
      socket->write(": " + frame.value("comment").toString().toUtf8() + "\n\n");
    } else if (frame.contains("splitUtf8")) {
      // Cut inside the first multi-byte character, sent as two writes.
      const QByteArray text = frameText(frame.value("splitUtf8").toObject(), "\n");
      qsizetype cut = 0;
      while (cut < text.size() && (uchar(text[cut]) < 0x80))
        ++cut;
      socket->write(text.left(cut + 1));
      socket->flush();
      const QByteArray rest = text.mid(cut + 1);
      QTimer::singleShot(20, socket, [socket, rest, frames] {
        if (!socket)
          return;
        socket->write(rest);
        sendFrames(socket, frames);
      });
      return;
    } else if (frame.contains("drop")) {
      socket->abort();
      return;
    } else if (frame.contains("end")) {
      socket->disconnectFromHost();
      return;
    }
    socket->flush();
  }
}

void handle(QTcpSocket *socket, const QByteArray &method, const QByteArray &path,
            const QJsonObject &headers, const QByteArray &body) {
  QJsonObject record{{"method", QString::fromUtf8(method)}, {"path", QString::fromUtf8(path)},
                     {"headers", headers}, {"body", QString::fromUtf8(body)}};
  if (!path.startsWith("/__fake/"))
    g_requests.append(record);
  // Given a password, the server answers nothing but its controls without it.
  if (!g_authorization.isEmpty() && !path.startsWith("/__fake/") &&
      headers.value("authorization").toString().toUtf8() != g_authorization) {
    respond(socket, 401, "Unauthorized", "text/plain");
    return;
  }

  if (path == "/__fake/requests") {
    respond(socket, 200, QJsonDocument(g_requests).toJson(QJsonDocument::Compact));
    return;
  }
  if (path == "/__fake/emit" && method == "POST") {
    const QJsonArray frames = QJsonDocument::fromJson(body).array();
    for (const auto &stream : g_streams)
      if (stream)
        sendFrames(stream, frames);
    respond(socket, 200, "{}");
    return;
  }
  if (path == "/__fake/exit" && method == "POST") {
    const int code = g_script.value("exitCode").toInt(0);
    QObject::connect(socket, &QTcpSocket::disconnected, qApp, [code] { QCoreApplication::exit(code); });
    respond(socket, 200, "{}");
    return;
  }
  if (path == "/global/health") {
    const QString health = g_script.value("health").toString("healthy");
    if (health == "never")
      return;
    if (health == "close") {
      socket->abort();
      return;
    }
    if (health == "503")
      respond(socket, 503, "{\"healthy\":false}");
    else if (health == "plain")
      respond(socket, 200, "{\"ok\":true}");
    else
      respond(socket, 200, "{\"healthy\":true,\"version\":\"0.0.0-fake\"}");
    return;
  }
  if (path == "/event" && method == "GET") {
    if (!headers.value("accept").toString().contains("text/event-stream")) {
      respond(socket, 406, "Not Acceptable", "text/plain");
      return;
    }
    const QJsonObject scripted = g_script.value("paths").toObject().value("/event").toObject();
    if (scripted.contains("status")) {
      respond(socket, scripted.value("status").toInt(), "{}");
      return;
    }
    // The scripted events go out with the head, as a server that has events
    // waiting sends them.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                  "Connection: close\r\n\r\n");
    g_streams.append(socket);
    sendFrames(socket, g_script.value("events").toArray());
    return;
  }
  const QJsonObject scripted = g_script.value("paths").toObject().value(QString::fromUtf8(path)).toObject();
  const QJsonValue given = scripted.value("body");
  QByteArray answer = "{}";
  if (given.isString())
    answer = given.toString().toUtf8();
  else if (given.isArray())
    answer = QJsonDocument(given.toArray()).toJson(QJsonDocument::Compact);
  else if (given.isObject())
    answer = QJsonDocument(given.toObject()).toJson(QJsonDocument::Compact);
  static const QList<QByteArray> known = {"/provider", "/config/providers", "/config"};
  const int status = scripted.value("status").toInt(known.contains(path) ? 200 : 404);
  QPointer<QTcpSocket> guard(socket);
  QTimer::singleShot(scripted.value("delayMs").toInt(0), socket, [guard, status, answer] {
    if (guard)
      respond(guard, status, answer);
  });
}

void serve(QTcpSocket *socket) {
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
      return;
    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QJsonObject headers;
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0)
        continue;
      const QByteArray name = lines[i].left(colon).trimmed().toLower();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
      if (name == "content-length")
        length = value.toLongLong();
    }
    if (buffer->size() < headEnd + 4 + length)
      return;
    const QByteArray body = buffer->mid(headEnd + 4, length);
    buffer->clear();
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    handle(socket, request.value(0), request.value(1).split('?').value(0), headers, body);
  });
}

void writeReport(const QStringList &arguments, bool child) {
  QString path = g_script.value("report").toString();
  if (!path.isEmpty() && child)
    path += ".child";
  if (path.isEmpty())
    return;
  QJsonObject report{{"arguments", QJsonArray::fromStringList(arguments)},
                     {"environment", QJsonArray::fromStringList(QProcessEnvironment::systemEnvironment().keys())},
                     {"pid", QCoreApplication::applicationPid()},
                     {"cwd", QDir::currentPath()}};
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(QJsonDocument(report).toJson());
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 5 || args[0] != "serve" || args[1] != "--hostname" || args[2] != "127.0.0.1" ||
      args[3] != "--port") {
    std::fprintf(stderr, "usage: opencode serve --hostname 127.0.0.1 --port N\n");
    return 2;
  }
  bool ok = false;
  const quint16 port = args[4].toUShort(&ok);
  if (!ok)
    return 2;
  if (const QByteArray scriptPath = qgetenv("FAKE_OPENCODE_SCRIPT"); !scriptPath.isEmpty()) {
    QFile file(QString::fromLocal8Bit(scriptPath));
    if (file.open(QIODevice::ReadOnly))
      g_script = QJsonDocument::fromJson(file.readAll()).object();
  }
  if (const QByteArray password = qgetenv("OPENCODE_SERVER_PASSWORD"); !password.isEmpty()) {
    QByteArray user = qgetenv("OPENCODE_SERVER_USERNAME");
    if (user.isEmpty())
      user = "opencode";
    g_authorization = "Basic " + (user + ':' + password).toBase64();
  }
  const bool child = qEnvironmentVariableIsSet("FAKE_OPENCODE_CHILD");
#ifdef __linux__
  if (child)
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  if (g_script.value("ignoreTerm").toBool())
    std::signal(SIGTERM, SIG_IGN);
  if (g_script.value("launcher").toBool() && !child) {
    // A launcher script: the server is its child, which it waits for.
    writeReport(args, false);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FAKE_OPENCODE_CHILD", "1");
    server.setProcessEnvironment(env);
    server.start(QCoreApplication::applicationFilePath(), args);
    server.waitForFinished(-1);
    return server.exitCode();
  }
  writeReport(args, child);
  for (const auto &line : g_script.value("output").toArray())
    std::fprintf(stdout, "%s\n", line.toString().toUtf8().constData());
  std::fflush(stdout);

  QTcpServer server;
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
    while (QTcpSocket *socket = server.nextPendingConnection())
      serve(socket);
  });
  // The studio gave up the port before starting us, so another program's
  // short-lived connection may hold it for a moment on a busy machine:
  // try again for two seconds before giving up as a real server would.
  int listenTries = 40;
  std::function<void()> listen = [&] {
    if (server.listen(QHostAddress::LocalHost, port))
      return;
    if (--listenTries > 0) {
      QTimer::singleShot(50, &server, listen);
      return;
    }
    std::fprintf(stderr, "fake opencode: cannot listen on %u\n", unsigned(port));
    QCoreApplication::exit(3);
  };
  QTimer::singleShot(g_script.value("startDelayMs").toInt(0), &server, listen);
  if (g_script.contains("exitAfterMs")) {
    const int code = g_script.value("exitCode").toInt(0);
    QTimer::singleShot(g_script.value("exitAfterMs").toInt(), &app, [code] { QCoreApplication::exit(code); });
  }
  return app.exec();
}
