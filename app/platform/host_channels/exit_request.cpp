/*
 * Asks the registered handler whether the application may end and, if it agrees, runs the end
 * function before handing the answer back.
 */
#include "app/platform/host_channels/exit_request.h"

#include <QCoreApplication>

namespace tarnwick {

// QCoreApplication::exit only tells the event loop to return, so requestExit still goes on to its
// co_return.
ExitRequestBroker::ExitRequestBroker() : _endEventLoop([] { QCoreApplication::exit(0); }) {}

QCoro::Task<AppExitResponse> ExitRequestBroker::requestExit() {
  // Copies: the broker's fields may change while the handler runs.
  const AppExitHandler handler = _handler;
  const std::function<void()> end = _endEventLoop;
  AppExitResponse response = AppExitResponse::exit;
  if (handler)
    response = co_await handler();
  if (response == AppExitResponse::exit && end)
    end();
  co_return response;
}

ExitRequestBroker &exitRequestBroker() {
  static ExitRequestBroker broker;
  return broker;
}

} // namespace tarnwick
