#pragma once

#include "tests/support/test_support.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::test {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error,
                      bool *done) {
  try {
    *value = co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}
} // namespace detail

// An awaitable the test opens by hand: stands for a teardown still running.
// Copies share their state (the coroutine machinery may copy an awaitable).
class Gate {
public:
  bool await_ready() const noexcept { return _state->open; }
  void await_suspend(std::coroutine_handle<> handle) { _state->waiters.push_back(handle); }
  void await_resume() const noexcept {}
  void open() {
    _state->open = true;
    for (auto waiter : std::exchange(_state->waiters, {}))
      waiter.resume();
  }

private:
  struct State {
    bool open = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

// Thrown by awaitTask when the bound passes; no std::exception, so that an
// expected failure of the task is never mistaken for it.
struct TaskTimedOut {};

// Awaits a task under a bound and passes its exception on (QCoro::waitFor
// never returns when the task throws).
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto runner = detail::capture(std::move(task), &value, &error, &done);
  if (!waitUntil([&] { return done; }, timeout))
    throw TaskTimedOut{};
  if (error)
    std::rethrow_exception(error);
  return std::move(*value);
}

inline void awaitTask(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::exception_ptr error;
  bool done = false;
  auto runner = detail::captureVoid(std::move(task), &error, &done);
  if (!waitUntil([&] { return done; }, timeout))
    throw TaskTimedOut{};
  if (error)
    std::rethrow_exception(error);
}

} // namespace tarnwick::test
