// A test application for the host program, loaded as its data/app.so. It
// uses the application's real lifecycle end and is scripted by environment:
//   TEST_APP_START        "ok" (default), "fail" (answers 3), "noroot"
//   TEST_APP_EXIT         how the exit handler answers "requestExit":
//                         "exit" (default), "decline", "error", "silent",
//                         "none" (no lifecycle handler: not implemented)
//   TEST_APP_END_SESSION  milliseconds before "endSession" is answered, or
//                         "silent" (never)
//   TEST_APP_SEND         "<channel> <method>": sent once at start, without
//                         an argument; the reply is printed
//   TEST_APP_COMMIT_DATA  "1": once the event loop runs, the application
//                         is asked to save as a session manager asks it
// It prints "test_app: <event>" lines on standard output.
#include "app/platform/host_channels/exit_request.h"
#include "app/platform/host_channels/window_close_handler.h"
#include "core/async/async.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/tarnwick_engine_host.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSessionManager>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

// What the scripted application uses; the two broken libraries have no main.
#if !defined(TEST_APP_ENGINE_VERSION) && !defined(TEST_APP_NO_ENTRY)
namespace {

void say(const QByteArray &line) {
  std::fprintf(stdout, "test_app: %s\n", line.constData());
  std::fflush(stdout);
}

QCoro::Task<tarnwick::AppExitResponse> never() {
  tarnwick::OneShot<bool> neverSettled;
  co_await neverSettled;
  co_return tarnwick::AppExitResponse::cancel;
}

QCoro::Task<tarnwick::AppExitResponse> answerExit(QByteArray mode) {
  say("requestExit");
  if (mode == "error")
    throw std::runtime_error("exit failed");
  if (mode == "silent")
    co_return co_await never();
  co_return mode == "decline" ? tarnwick::AppExitResponse::cancel : tarnwick::AppExitResponse::exit;
}

QCoro::Task<tarnwick::AppExitResponse> answerEndSession(QByteArray mode) {
  say("endSession");
  if (mode == "silent")
    co_return co_await never();
  bool ok = false;
  const int delay = mode.toInt(&ok);
  if (ok && delay > 0) {
    tarnwick::OneShot<bool> elapsed;
    tarnwick::DeadlineTimer timer;
    QObject::connect(&timer, &tarnwick::DeadlineTimer::expired, &timer, [elapsed] { elapsed.settle(true); });
    timer.start(std::chrono::milliseconds(delay));
    co_await elapsed;
  }
  co_return tarnwick::AppExitResponse::exit;
}

QCoro::Task<> sendAndPrint(tarnwick::engine::BinaryMessenger *messenger, QString channel, QString method) {
  using tarnwick::engine::MethodResponse;
  const tarnwick::engine::MethodChannel target(*messenger, channel);
  const MethodResponse response = co_await target.call(method);
  QByteArray line = "reply ";
  if (response.kind == MethodResponse::Kind::success)
    line += "success " + response.value.debugString().toUtf8();
  else if (response.kind == MethodResponse::Kind::error)
    line += "error " + response.code.toUtf8() + " " + response.message.value_or(QString()).toUtf8();
  else
    line += "notImplemented";
  say(line);
}

// The save request of a session manager, which the test has none of: the
// signal goes out with a stand-in for the manager, which no receiver may
// read. Emitted through the meta-object, so nothing here binds to it.
void askToCommitData() {
  alignas(QSessionManager) static std::byte standIn[sizeof(QSessionManager)];
  const QMetaObject *meta = &QGuiApplication::staticMetaObject;
  const QMetaMethod signal = QMetaMethod::fromSignal(&QGuiApplication::commitDataRequest);
  void *arguments[] = {nullptr, standIn};
  QMetaObject::activate(qApp, meta, signal.methodIndex() - meta->methodOffset(), arguments);
  say("commitDataRequest answered");
}

} // namespace
#endif

#ifdef TEST_APP_ENGINE_VERSION
// A library built for another engine version.
extern "C" __attribute__((visibility("default"))) const std::uint32_t tarnwick_app_engine_version =
    TEST_APP_ENGINE_VERSION;
extern "C" __attribute__((visibility("default"))) int tarnwick_app_main(const TarnwickEngineHost *) { return 0; }
#elif defined(TEST_APP_NO_ENTRY)
extern "C" __attribute__((visibility("default"))) const std::uint32_t tarnwick_app_engine_version =
    TARNWICK_ENGINE_HOST_VERSION;
#else
TARNWICK_APP_MAIN(host) {
  QJsonArray arguments;
  for (int i = 0; i < host->argumentCount; ++i)
    arguments.append(QString::fromUtf8(host->arguments[i]));
  say("arguments " + QJsonDocument(arguments).toJson(QJsonDocument::Compact));

  const QByteArray start = qgetenv("TEST_APP_START");
  if (start == "fail")
    return 3;
  tarnwick::engine::setDefaultBinaryMessenger(host->messenger);
  const QByteArray exitMode = qgetenv("TEST_APP_EXIT");
  if (exitMode != "none") {
    tarnwick::exitRequestBroker().setExitHandler([exitMode] { return answerExit(exitMode); });
    const QByteArray endMode = qgetenv("TEST_APP_END_SESSION");
    tarnwick::endSessionHandler = [endMode] { return answerEndSession(endMode); };
    tarnwick::installWindowCloseHandler(*host->messenger);
  }
  const QList<QByteArray> send = qgetenv("TEST_APP_SEND").split(' ');
  if (send.size() == 2)
    tarnwick::detach(sendAndPrint(host->messenger, QString::fromUtf8(send[0]), QString::fromUtf8(send[1])),
                     QStringLiteral("test_app"));
  if (qgetenv("TEST_APP_COMMIT_DATA") == "1")
    QMetaObject::invokeMethod(qApp, &askToCommitData, Qt::QueuedConnection);
  if (start != "noroot")
    host->setRootWidget(host->context, new QWidget);
  return 0;
}
#endif
