#pragma once

#include "tests/support/await_task.h"

#include <coroutine>
#include <memory>
#include <vector>

namespace tarnwick::test {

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

} // namespace tarnwick::test
