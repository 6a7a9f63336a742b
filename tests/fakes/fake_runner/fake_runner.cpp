// A scriptable stand-in for the development runner: it listens on the
// runner's Unix-domain socket, writes the runner manifest and speaks
// JSON-RPC 2.0, one message per line.
//
//   fake_runner [runner start] --directory <server folder> [--scenario <file>]
//
// Without --scenario the file named by FAKE_RUNNER_SCENARIO is used, if any,
// so a fake `brevix` script can simply pass its arguments on. The scenario is
// a JSON object:
//   "manifest":  keys written over the default manifest (pid, projectId,
//                stage, exitCode, protocolVersion, cliVersion, servers)
//   "writeManifest": false to write none
//   "socket":    "auto" (default), "server", "registry" or "none"
//   "record":    a file that gets every received line
//   "snapshot":  the reply of the default "snapshot"
//   "appUrl":    the url the default "launchFlutterApp" reports
//   "onConnect": actions for each new connection
//   "methods":   method name -> actions run for each request of it
// Actions, run in order: {"reply": v}, {"error": {"code", "message"}},
// {"event": params}, {"send": any message}, {"raw": text written as is},
// {"rawHex": bytes written as is}, {"silent": true}, {"close": true},
// {"exit": code}, {"stage": name, "exitCode": n} (updates the manifest),
// {"delayMs": n} (waits before the rest), {"untilFile": path} (waits until
// the file exists before the rest), {"default": true} (the built-in
// answer), {"onConnection": n, "then": [actions]} (run only on the n-th
// connection, counted from 0; liveness probes count too), {"ifParams":
// {key: value, ...}, "then": [actions]} (run only when the request's params
// hold those values). Once listening it prints "ready <socket path>" on stdout;
// with "cliOutput": true it prints what `brevix runner start` prints instead:
// its pid first, then the socket it listens on, before the manifest says it
// is up.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <csignal>

#include <cstdio>
#include <memory>

namespace {

QByteArray compact(const QJsonValue &value) {
  if (value.isArray())
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  if (value.isObject())
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  // A bare scalar is not a JSON document for Qt: wrap and cut.
  QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

class FakeRunner : public QObject {
public:
  FakeRunner(QString directory, QJsonObject scenario)
      : _directory(QDir(directory).absolutePath()), _scenario(std::move(scenario)) {
    _manifest = QJsonObject{{"pid", qint64(QCoreApplication::applicationPid())},
                            {"projectId", ""},
                            {"stage", "running"},
                            {"protocolVersion", 1},
                            {"cliVersion", "0.0.0-fake"},
                            {"servers", QJsonObject()}};
    const QJsonObject overrides = _scenario.value("manifest").toObject();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
      _manifest.insert(it.key(), it.value());
  }

  bool start() {
    const bool asCli = _scenario.value("cliOutput").toBool();
    if (asCli) {
      std::printf("Brevix runner starting (pid %lld)\n", qint64(QCoreApplication::applicationPid()));
      std::fflush(stdout);
    }
    const QString mode = _scenario.value("socket").toString("auto");
    _socketPath = socketPath(mode);
    if (mode != "none") {
      QDir().mkpath(QFileInfo(_socketPath).absolutePath());
      QLocalServer::removeServer(_socketPath);
      _server.setSocketOptions(QLocalServer::UserAccessOption);
      if (!_server.listen(_socketPath)) {
        std::fprintf(stderr, "fake_runner: cannot listen on %s: %s\n", qPrintable(_socketPath),
                     qPrintable(_server.errorString()));
        return false;
      }
      QObject::connect(&_server, &QLocalServer::newConnection, this, [this] { accept(); });
    }
    if (asCli && mode != "none") {
      std::printf("Listening on %s\n", qPrintable(_socketPath));
      std::fflush(stdout);
    }
    writeManifest();
    if (!asCli) {
      std::printf("ready %s\n", qPrintable(_socketPath));
      std::fflush(stdout);
    }
    return true;
  }

private:
  struct Connection {
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    int index = 0; // in order of acceptance, from 0
  };

  QString toolDir() const { return _directory + "/.dart_tool/brevix"; }

  QString socketPath(const QString &mode) const {
    const QString serverSocket = toolDir() + "/tui.sock";
    QString registry = qEnvironmentVariable("BREVIX_RUNNER_REGISTRY_DIR");
    if (registry.isEmpty())
      registry = QDir::homePath() + "/.brevix/runners";
    // A relative folder is below the current one, not in Qt's temporary folder.
    registry = QDir(registry).absolutePath();
    const QString registrySocket =
        registry + "/" + _manifest.value("projectId").toString() + "/tui.sock";
    if (mode == "registry")
      return registrySocket;
    if (mode == "auto" && serverSocket.toUtf8().size() + 1 > 108)
      return registrySocket;
    return serverSocket;
  }

  void writeManifest() {
    if (!_scenario.value("writeManifest").toBool(true))
      return;
    QDir().mkpath(toolDir());
    QSaveFile file(toolDir() + "/runner.json");
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QJsonDocument(_manifest).toJson());
      file.commit();
    }
  }

  void accept() {
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
      auto connection = std::make_shared<Connection>();
      connection->socket = socket;
      connection->index = _connections++;
      QObject::connect(socket, &QLocalSocket::readyRead, this,
                       [this, connection] { readLines(connection); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      run(connection, _scenario.value("onConnect").toArray(), 0, {});
    }
  }

  void readLines(const std::shared_ptr<Connection> &connection) {
    if (!connection->socket)
      return;
    connection->buffer.append(connection->socket->readAll());
    qsizetype end;
    while ((end = connection->buffer.indexOf('\n')) >= 0) {
      const QByteArray line = connection->buffer.left(end);
      connection->buffer.remove(0, end + 1);
      record(line);
      handle(connection, line);
    }
  }

  void record(const QByteArray &line) {
    const QString path = _scenario.value("record").toString();
    if (path.isEmpty())
      return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
      file.write(line + '\n');
  }

  void handle(const std::shared_ptr<Connection> &connection, const QByteArray &line) {
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    const QString method = message.value("method").toString();
    if (method.isEmpty() || !message.contains("id"))
      return; // replies and notifications need no answer
    const QJsonObject methods = _scenario.value("methods").toObject();
    if (methods.contains(method))
      run(connection, methods.value(method).toArray(), 0, message);
    else
      answerByDefault(connection, message);
  }

  void write(const std::shared_ptr<Connection> &connection, const QByteArray &bytes) {
    if (connection->socket && connection->socket->state() == QLocalSocket::ConnectedState) {
      connection->socket->write(bytes);
      connection->socket->flush();
    }
  }

  void reply(const std::shared_ptr<Connection> &connection, const QJsonObject &request,
             const QJsonValue &result) {
    write(connection, compact(QJsonObject{{"jsonrpc", "2.0"},
                                          {"result", result},
                                          {"id", request.value("id")}}) +
                          '\n');
  }

  void event(const std::shared_ptr<Connection> &connection, const QJsonValue &params) {
    write(connection,
          compact(QJsonObject{{"jsonrpc", "2.0"}, {"method", "event"}, {"params", params}}) + '\n');
  }

  void answerByDefault(const std::shared_ptr<Connection> &connection, const QJsonObject &request) {
    const QString method = request.value("method").toString();
    if (method == "snapshot") {
      QJsonObject snapshot = _scenario.value("snapshot").toObject();
      if (!snapshot.contains("stage"))
        snapshot.insert("stage", _manifest.value("stage"));
      reply(connection, request, snapshot);
    } else if (method == "stop") {
      reply(connection, request, QJsonValue::Null);
      event(connection, QJsonObject{{"event", "stage"}, {"stage", "stopping"}});
      _manifest.insert("stage", "stopping");
      _manifest.insert("exitCode", 0);
      writeManifest();
      if (connection->socket)
        connection->socket->flush();
      _server.close();
      QLocalServer::removeServer(_socketPath);
      QCoreApplication::exit(0);
    } else if (method == "launchFlutterApp") {
      reply(connection, request, QJsonValue::Null);
      const QString appId = request.value("params").toObject().value("appId").toString();
      event(connection, QJsonObject{{"event", "flutterAppState"},
                                    {"appId", appId},
                                    {"running", true},
                                    {"url", _scenario.value("appUrl").toString("http://127.0.0.1:9/")}});
    } else if (method == "createMigration" || method == "createRepairMigration") {
      reply(connection, request,
            QJsonObject{{"message", "Created migration."},
                        {"isError", false},
                        {"abortedForWarnings", false},
                        {"created", true}});
    } else if (method == "retryStart" || method == "hotRestart" || method == "applyMigrations") {
      reply(connection, request, QJsonValue::Null);
    } else {
      write(connection,
            compact(QJsonObject{{"jsonrpc", "2.0"},
                                {"error", QJsonObject{{"code", -32601},
                                                      {"message", "Unknown method " + method}}},
                                {"id", request.value("id")}}) +
                '\n');
    }
  }

  void run(const std::shared_ptr<Connection> &connection, const QJsonArray &actions, qsizetype from,
           const QJsonObject &request) {
    for (qsizetype i = from; i < actions.size(); ++i) {
      const QJsonObject action = actions.at(i).toObject();
      if (action.contains("delayMs")) {
        QTimer::singleShot(action.value("delayMs").toInt(), this,
                           [this, connection, actions, i, request] {
                             run(connection, actions, i + 1, request);
                           });
        return;
      }
      if (action.contains("untilFile") && !QFile::exists(action.value("untilFile").toString())) {
        QTimer::singleShot(50, this, [this, connection, actions, i, request] { run(connection, actions, i, request); });
        return;
      }
      if (action.contains("reply")) {
        reply(connection, request, action.value("reply"));
      } else if (action.contains("error")) {
        write(connection, compact(QJsonObject{{"jsonrpc", "2.0"},
                                              {"error", action.value("error")},
                                              {"id", request.value("id")}}) +
                              '\n');
      } else if (action.contains("event")) {
        event(connection, action.value("event"));
      } else if (action.contains("send")) {
        write(connection, compact(action.value("send")) + '\n');
      } else if (action.contains("raw")) {
        write(connection, action.value("raw").toString().toUtf8());
      } else if (action.contains("rawHex")) {
        write(connection, QByteArray::fromHex(action.value("rawHex").toString().toLatin1()));
      } else if (action.contains("close")) {
        if (connection->socket) {
          connection->socket->flush();
          connection->socket->disconnectFromServer();
        }
        return;
      } else if (action.contains("exit")) {
        if (connection->socket)
          connection->socket->flush();
        QCoreApplication::exit(action.value("exit").toInt());
        return;
      } else if (action.contains("stage")) {
        _manifest.insert("stage", action.value("stage"));
        if (action.contains("exitCode"))
          _manifest.insert("exitCode", action.value("exitCode"));
        writeManifest();
      } else if (action.contains("default")) {
        answerByDefault(connection, request);
      } else if (action.contains("onConnection")) {
        if (connection->index == action.value("onConnection").toInt())
          run(connection, action.value("then").toArray(), 0, request);
      } else if (action.contains("ifParams")) {
        const QJsonObject want = action.value("ifParams").toObject();
        const QJsonObject params = request.value("params").toObject();
        bool matches = true;
        for (auto it = want.begin(); it != want.end(); ++it)
          matches = matches && params.value(it.key()) == it.value();
        if (matches)
          run(connection, action.value("then").toArray(), 0, request);
      }
      // {"silent": true} and unknown actions do nothing.
    }
  }

  int _connections = 0;
  QString _directory;
  QJsonObject _scenario;
  QJsonObject _manifest;
  QString _socketPath;
  QLocalServer _server;
};

} // namespace

// A real runner outlives the studio that started it, so the fake is started
// detached too. It must not outlive the test program, though, when that
// program dies before it could end it: the test root's name carries the
// program's pid.
void endWithTheTestProgram() {
  static const QRegularExpression name(QStringLiteral("/tw-(\\d+)-[^/]*$"));
  const QRegularExpressionMatch match = name.match(qEnvironmentVariable("TARNWICK_TEST_ROOT"));
  const pid_t test = match.hasMatch() ? pid_t(match.captured(1).toLongLong()) : 0;
  if (test <= 0)
    return;
  auto *watch = new QTimer(QCoreApplication::instance());
  QObject::connect(watch, &QTimer::timeout, [test] {
    if (::kill(test, 0) != 0 && errno == ESRCH)
      QCoreApplication::exit(0);
  });
  watch->start(500);
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  endWithTheTestProgram();
  QStringList args = app.arguments().mid(1);
  if (args.size() >= 2 && args[0] == "runner" && args[1] == "start")
    args = args.mid(2);
  QString directory;
  QString scenarioPath = qEnvironmentVariable("FAKE_RUNNER_SCENARIO");
  for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--directory")
      directory = args[i + 1];
    else if (args[i] == "--scenario")
      scenarioPath = args[i + 1];
  }
  if (directory.isEmpty()) {
    std::fprintf(stderr, "usage: fake_runner [runner start] --directory <folder> [--scenario <file>]\n");
    return 64;
  }
  QJsonObject scenario;
  if (!scenarioPath.isEmpty()) {
    QFile file(scenarioPath);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "fake_runner: cannot read %s\n", qPrintable(scenarioPath));
      return 66;
    }
    scenario = QJsonDocument::fromJson(file.readAll()).object();
  }
  FakeRunner runner(directory, scenario);
  if (!runner.start())
    return 1;
  return app.exec();
}
