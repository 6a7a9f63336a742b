#pragma once

#include "core/async/one_shot.h"

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace tarnwick::ptyrelay {

// A lifecycle value: settled once with a value or a failure, awaited by any
// number of waiters (resumed from the event loop).
template <typename T> class Settled {
public:
  bool complete(T value) const { return _shot.settle(Outcome{std::move(value), nullptr}); }
  bool fail(std::exception_ptr error) const { return _shot.settle(Outcome{std::nullopt, error}); }
  bool settled() const { return _shot.settled(); }
  bool failed() const { return settled() && _shot.value().error; }

  // The value, or the failure rethrown.
  QCoro::Task<T> wait() const {
    const OneShot<Outcome> shot = _shot;
    Outcome outcome = co_await shot;
    if (outcome.error)
      std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
  }

private:
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  OneShot<Outcome> _shot;
};

} // namespace tarnwick::ptyrelay
