/*
 * Runs a QCoro task to its end from ordinary test code and passes on its result or its exception.
 * The detail wrappers catch inside the coroutine and store the exception in the caller's
 * exception_ptr, so the blocking wait sees a normal finish either way.
 */
#pragma once

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace tarnwick::test {

namespace detail {

template <typename T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr &error) {
  try {
    co_return co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  co_return std::nullopt;
}

inline QCoro::Task<bool> catchingVoid(QCoro::Task<void> task, std::exception_ptr &error) {
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  co_return true;
}

} // namespace detail

// QCoro::waitFor never returns when the task throws; this one rethrows.
template <typename T> T waitForTask(QCoro::Task<T> task) {
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor(detail::catchingVoid(std::move(task), error));
    if (error)
      std::rethrow_exception(error);
  } else {
    auto result = QCoro::waitFor(detail::catching(std::move(task), error));
    if (error)
      std::rethrow_exception(error);
    // With no error stored, the wrapper returned the task's value, so the optional is filled here.
    return std::move(*result);
  }
}

} // namespace tarnwick::test
