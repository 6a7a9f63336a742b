#pragma once

// The project's async toolkit: race a task against a time limit, wait for a
// signal, start a coroutine nobody awaits, and guard a member coroutine
// whose object may be gone. Every helper resumes its caller through
// OneShot, so from the event loop and exactly once.

#include "core/async/deadline.h"
#include "core/async/one_shot.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace tarnwick {

namespace detail {

void logDetachedFailure(const QString &context, std::exception_ptr error);

template <typename T> using Outcome = std::conditional_t<std::is_void_v<T>, bool, T>;

// How a raced task ended: `finished` false means the limit came first.
template <typename T> struct RaceResult {
  bool finished = false;
  std::optional<Outcome<T>> value;
  std::exception_ptr error;
};

// Settles `race` with the task's value or error when it ends.
template <typename T> QCoro::Task<void> settleWhenDone(QCoro::Task<T> task, OneShot<RaceResult<T>> race) {
  RaceResult<T> result;
  result.finished = true;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      result.value = true;
    } else {
      result.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    result.error = std::current_exception();
  }
  race.settle(std::move(result));
}

} // namespace detail

// Starts `task` without awaiting it. Whatever it throws is caught and logged
// as "<context>: <error>", so no exception reaches the event loop. The one
// way to start a coroutine that nobody awaits.
template <typename T> void detach(QCoro::Task<T> task, QString context) {
  [](QCoro::Task<T> task, QString context) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      detail::logDetachedFailure(context, std::current_exception());
    }
  }(std::move(task), std::move(context));
}

// Awaits `task` for at most `limit` (never less). Answers its value, or none
// when the limit passed first; a task that throws first passes its error
// on. A task still running at the limit goes on in the background, its
// result dropped. For Task<void> the answer is true when it finished.
template <typename T>
auto withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
    -> QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
  using Race = detail::RaceResult<T>;
  OneShot<Race> race;
  DeadlineTimer timer;
  QObject::connect(&timer, &DeadlineTimer::expired, &timer, [race] { race.settle(Race()); });
  timer.start(limit);
  detail::settleWhenDone<T>(std::move(task), race);
  Race result = co_await race;
  if (result.error)
    std::rethrow_exception(result.error);
  if constexpr (std::is_void_v<T>) {
    co_return result.finished;
  } else {
    if (!result.finished)
      co_return std::nullopt;
    co_return std::move(result.value);
  }
}

// Answers true when `signal` of `sender` came first; false when `limit`
// passed first (never early) or the sender was destroyed.
template <typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender *sender, Signal signal, std::chrono::milliseconds limit) {
  OneShot<bool> outcome;
  QObject context;
  DeadlineTimer timer;
  QObject::connect(sender, signal, &context, [outcome] { outcome.settle(true); });
  QObject::connect(sender, &QObject::destroyed, &context, [outcome] { outcome.settle(false); });
  QObject::connect(&timer, &DeadlineTimer::expired, &context, [outcome] { outcome.settle(false); });
  timer.start(limit);
  co_return co_await outcome;
}

// Awaits `task` on behalf of `owner`. Answers none when `owner` is gone by
// the time the task ends (its error is dropped then too), so a member
// coroutine can return without touching `this`. For Task<void> the answer
// is true when the owner is still there.
template <typename T>
auto guarded(QObject *owner, QCoro::Task<T> task)
    -> QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
  QPointer<QObject> alive(owner);
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(task);
    } catch (...) {
      if (!alive)
        co_return false;
      throw;
    }
    co_return !alive.isNull();
  } else {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      if (!alive)
        co_return std::nullopt;
      throw;
    }
    if (!alive)
      co_return std::nullopt;
    co_return value;
  }
}

// Resumes after at least `duration`; never, when `context` goes first.
QCoro::Task<void> pause(std::chrono::milliseconds duration, QObject *context);

} // namespace tarnwick
