#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick {

// A value that is set once and can be awaited: the first `settle` wins and
// resumes the waiter, later ones are ignored. Copies share the value (the
// coroutine machinery may copy an awaitable), so a callback can hold one
// while a coroutine awaits another.
template <typename T> class OneShot {
public:
  void settle(T value) const {
    if (_state->value)
      return;
    _state->value.emplace(std::move(value));
    if (auto waiter = std::exchange(_state->waiter, nullptr))
      waiter.resume();
  }
  bool settled() const { return _state->value.has_value(); }

  bool await_ready() const noexcept { return settled(); }
  void await_suspend(std::coroutine_handle<> handle) const noexcept { _state->waiter = handle; }
  T await_resume() const { return *_state->value; }

private:
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> waiter;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace tarnwick
