#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace tarnwick {

enum class AppExitResponse { exit, cancel };

// The application's answer to "may the studio end now?"; it may take as long
// as its teardown needs.
using AppExitHandler = std::function<QCoro::Task<AppExitResponse>()>;

// A cancelable application exit: asks the registered exit handler and ends
// the event loop when it answers exit. Without a handler the exit goes ahead.
class ExitRequestBroker {
public:
  ExitRequestBroker();

  void setExitHandler(AppExitHandler handler) { _handler = std::move(handler); }
  // What ending the event loop means; tests record it instead.
  void setEndEventLoop(std::function<void()> end) { _endEventLoop = std::move(end); }

  // The handler's answer; its failure passes to the caller and nothing ends.
  QCoro::Task<AppExitResponse> requestExit();

private:
  AppExitHandler _handler;
  std::function<void()> _endEventLoop;
};

// The process-wide broker the lifecycle channel uses.
ExitRequestBroker &exitRequestBroker();

} // namespace tarnwick
