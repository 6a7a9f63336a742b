#pragma once

#include "tests/support/test_support.h"

#include <qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>

namespace tarnwick::test {

// Thrown by awaitTask when the bound passes, once the failure is reported
// at the caller's line. Not a std::exception, so an expected failure of the
// task is never mistaken for it.
struct TaskTimedOut {
  std::string message;
};

// Runs the event loop until `task` finishes, then answers its result or
// rethrows its error. QCoro::waitFor of QCoro 0.8 never returns when the task
// throws or finished before its loop started; this one does, and is bounded.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30),
            std::source_location caller = std::source_location::current()) {
  struct State {
    bool finished = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  };
  // Shared: a task that outlives the wait must not write into a dead frame.
  auto state = std::make_shared<State>();
  [](QCoro::Task<T> task, std::shared_ptr<State> state) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        state->value = true;
      } else {
        state->value = co_await std::move(task);
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->finished = true;
  }(std::move(task), state);
  if (!waitUntil([&] { return state->finished; }, timeout)) {
    const std::string message =
        "the awaited task did not finish within " + std::to_string(timeout.count()) + " ms";
    ADD_FAILURE_AT(caller.file_name(), int(caller.line())) << message;
    throw TaskTimedOut{message};
  }
  if (state->error)
    std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*state->value);
}

} // namespace tarnwick::test
