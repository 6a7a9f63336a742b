#pragma once

#include "tests/support/test_support.h"

#include <qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tarnwick::test {

// Runs the event loop until `task` finishes and answers its result or
// rethrows its error. Unlike QCoro::waitFor of QCoro 0.8 it also returns for
// a task that finished before the loop started, and it is bounded.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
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
  if (!waitUntil([&] { return state->finished; }, timeout))
    throw std::runtime_error("the task did not finish in time");
  if (state->error)
    std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*state->value);
}

} // namespace tarnwick::test
