#pragma once

// A value that is settled once and awaited by any number of waiters.
//
// The one resumption rule of the project: waiters are always resumed from
// the event loop, in the order they began to wait, never inside the call
// that settles. A settle therefore never runs a waiter's code under the
// settler's stack (locks held, objects half-updated, a signal emission in
// progress). A wait that begins after the settle does not suspend.
//
// Copies share one state, so a callback can hold one copy while coroutines
// await others. The first settle wins; later ones are ignored. Each waiter
// gets a copy of the value; a move-only value is for one waiter only.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwick {

namespace detail {

// Resumes `waiters` in a later event-loop turn of the application thread.
void resumeLater(std::vector<std::coroutine_handle<>> waiters);

template <typename T> struct OneShotState {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::vector<std::coroutine_handle<>> waiters;
};

} // namespace detail

template <typename T> class OneShot {
public:
  // Settles with `value`; answers false (and changes nothing) when already
  // settled.
  template <typename U = T>
    requires(!std::is_void_v<U>)
  bool settle(U value) const {
    if (_state->value)
      return false;
    _state->value.emplace(std::move(value));
    detail::resumeLater(std::exchange(_state->waiters, {}));
    return true;
  }
  template <typename U = T>
    requires std::is_void_v<U>
  bool settle() const {
    if (_state->value)
      return false;
    _state->value.emplace(true);
    detail::resumeLater(std::exchange(_state->waiters, {}));
    return true;
  }

  bool settled() const { return _state->value.has_value(); }

  // The settled value; only when `settled()`.
  template <typename U = T>
    requires(!std::is_void_v<U>)
  const U &value() const { return *_state->value; }

  bool await_ready() const noexcept { return settled(); }
  void await_suspend(std::coroutine_handle<> handle) const { _state->waiters.push_back(handle); }
  auto await_resume() const {
    if constexpr (std::is_void_v<T>)
      return;
    else if constexpr (std::is_copy_constructible_v<T>)
      return T(*_state->value);
    else
      return T(std::move(*_state->value)); // a move-only value goes to its one waiter
  }

private:
  std::shared_ptr<detail::OneShotState<T>> _state = std::make_shared<detail::OneShotState<T>>();
};

} // namespace tarnwick
