#pragma once

#include "tests/support/test_support.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>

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

// Awaits a task under a bound and passes its exception on (QCoro::waitFor
// never returns when the task throws).
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto runner = detail::capture(std::move(task), &value, &error, &done);
  if (!waitUntil([&] { return done; }, timeout))
    throw std::runtime_error("task did not finish in time");
  if (error)
    std::rethrow_exception(error);
  return std::move(*value);
}

inline void awaitTask(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::exception_ptr error;
  bool done = false;
  auto runner = detail::captureVoid(std::move(task), &error, &done);
  if (!waitUntil([&] { return done; }, timeout))
    throw std::runtime_error("task did not finish in time");
  if (error)
    std::rethrow_exception(error);
}

} // namespace tarnwick::test
