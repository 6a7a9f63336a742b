#pragma once

// The real desktop integration, with status answers a test can hold back
// and an open of the added copy it only records.
#include "app/platform/linux/desktop_integration.h"
#include "core/async/one_shot.h"

#include <deque>

namespace tarnwick::test {

class ScriptedIntegration : public DesktopIntegrationOperations {
public:
  explicit ScriptedIntegration(DesktopIntegration real) : real(std::move(real)) {}

  // Each status() takes the next answer, when there is one, and gives it
  // once it settles.
  mutable std::deque<OneShot<DesktopIntegrationStatus>> statusAnswers;
  // Records instead of starting the added copy after this process.
  bool recordOpen = false;
  mutable int opens = 0;

  QCoro::Task<DesktopIntegrationStatus> status() const override {
    if (statusAnswers.empty())
      co_return co_await real.status();
    OneShot<DesktopIntegrationStatus> answer = statusAnswers.front();
    statusAnswers.pop_front();
    co_return co_await answer;
  }
  QCoro::Task<void> add() const override { return real.add(); }
  QCoro::Task<void> remove() const override { return real.remove(); }
  QCoro::Task<std::optional<QString>> currentFolder() const override { return real.currentFolder(); }
  QCoro::Task<bool> keepsOriginal() const override { return real.keepsOriginal(); }
  QCoro::Task<bool> replacesAnotherFile() const override { return real.replacesAnotherFile(); }
  QCoro::Task<std::optional<OtherCopy>> otherCopy() const override { return real.otherCopy(); }
  QCoro::Task<void> openAddedCopyAfterExit() const override {
    if (!recordOpen)
      co_return co_await real.openAddedCopyAfterExit();
    ++opens;
  }
  std::optional<QString> addedAppImagePath() const override { return real.addedAppImagePath(); }

  DesktopIntegration real;
};

} // namespace tarnwick::test
