/*
 * Turns the phase and byte counts of each tool in an install run into what a screen shows: a
 * label, a hint, a fraction and a time left. The answers for the whole run start from current(),
 * the first unfinished tool, so the order of the list decides which tool speaks for the run.
 * Cancellation is separate: a token flips once from clear to cancelled and then runs the hooks
 * that are still held, while a hook registered later runs at once.
 */
#include "app/toolchain/install_progress.h"

#include "app/util/command_output.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

InstallTime systemInstallTime() {
  // Cut to microseconds because the tick of system_clock differs between platforms.
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

bool isFinished(ToolPhase phase) {
  return phase == ToolPhase::done || phase == ToolPhase::failed || phase == ToolPhase::cancelled;
}

// An absent argument means "keep", so a start time or an error that is already set can be replaced
// here but not cleared.
ToolProgress ToolProgress::copyWith(std::optional<ToolPhase> newPhase, std::optional<std::int64_t> newReceived,
                                    std::optional<std::int64_t> newTotal,
                                    std::optional<InstallTime> newStartedAt,
                                    std::optional<QString> newError) const {
  ToolProgress copy = *this;
  if (newPhase)
    copy.phase = *newPhase;
  if (newReceived)
    copy.receivedBytes = *newReceived;
  if (newTotal)
    copy.totalBytes = *newTotal;
  if (newStartedAt)
    copy.phaseStartedAt = newStartedAt;
  if (newError)
    copy.error = std::move(newError);
  return copy;
}

std::optional<double> ToolProgress::fraction() const {
  if (phase == ToolPhase::done)
    return 1.0;
  // The test for a total above 0 also keeps the division from dividing by zero. With 30 of 120
  // bytes the answer is 0.25; more bytes than announced still give 1.0.
  if (phase == ToolPhase::downloading && totalBytes > 0)
    return std::clamp(double(receivedBytes) / double(totalBytes), 0.0, 1.0);
  return std::nullopt;
}

std::optional<ToolProgress> InstallProgress::operator[](ToolId id) const {
  for (const ToolProgress &tool : _tools)
    if (tool.id == id)
      return tool;
  return std::nullopt;
}

// Failed and cancelled tools are passed over just like installed ones, so one failure does not
// hold the run at that tool. An empty list has no current tool and therefore counts as done.
std::optional<ToolProgress> InstallProgress::current() const {
  for (const ToolProgress &tool : _tools)
    if (!isFinished(tool.phase))
      return tool;
  return std::nullopt;
}

bool InstallProgress::isDone() const { return !current().has_value(); }

// Measures the current tool alone, not the run, so the value starts over when the next tool takes
// its turn.
std::optional<double> InstallProgress::fraction() const {
  const auto tool = current();
  if (!tool)
    return 1.0;
  return tool->fraction();
}

bool InstallProgress::isDownloading() const {
  const auto tool = current();
  return tool && tool->phase == ToolPhase::downloading;
}

std::int64_t InstallProgress::bytesReceived() const { return isDownloading() ? current()->receivedBytes : 0; }

std::int64_t InstallProgress::bytesTotal() const { return isDownloading() ? current()->totalBytes : 0; }

namespace {

QString verb(ToolPhase phase) {
  // Without a default case, a compiler that checks enum switches can point out a phase that has no
  // wording yet.
  switch (phase) {
  case ToolPhase::queued:
    return QStringLiteral("Waiting for");
  case ToolPhase::waitingForApple:
  case ToolPhase::installing:
    return QStringLiteral("Installing");
  case ToolPhase::waitingForApproval:
    return QStringLiteral("Turning on");
  case ToolPhase::downloading:
    return QStringLiteral("Downloading");
  case ToolPhase::verifying:
    return QStringLiteral("Verifying");
  case ToolPhase::extracting:
    return QStringLiteral("Unpacking");
  case ToolPhase::upgrading:
    return QStringLiteral("Updating");
  case ToolPhase::configuring:
    return QStringLiteral("Setting up");
  case ToolPhase::done:
    return QStringLiteral("Installed");
  case ToolPhase::failed:
    return QStringLiteral("Failed");
  case ToolPhase::cancelled:
    return QStringLiteral("Cancelled");
  }
  return {};
}

} // namespace

void CancelToken::cancel() {
  // The flag is set before any hook runs, so a second or nested cancel() returns here and no hook
  // runs twice.
  if (std::exchange(_cancelled, true))
    return;
  // The list is moved out first, so the loop does not depend on _hooks while hooks run. lock()
  // keeps a hook alive during its call, even if its holder lets go meanwhile.
  for (const std::weak_ptr<std::function<void()>> &weak : std::exchange(_hooks, {}))
    if (const Hook hook = weak.lock())
      (*hook)();
}

// The token stores a weak reference only, so letting go of the returned pointer is what
// unregisters the hook.
CancelToken::Hook CancelToken::onCancel(std::function<void()> hook) {
  auto held = std::make_shared<std::function<void()>>(std::move(hook));
  if (_cancelled)
    (*held)();
  else
    _hooks.push_back(held);
  return held;
}

QString InstallProgress::statusLabel() const {
  const auto tool = current();
  if (!tool)
    return QStringLiteral("Finishing up\u2026");
  return verb(tool->phase) + QLatin1Char(' ') + displayName(tool->id) + QStringLiteral("\u2026");
}

std::optional<QString> InstallProgress::hint() const {
  const auto tool = current();
  if (!tool)
    return std::nullopt;
  switch (tool->phase) {
  case ToolPhase::waitingForApple:
    return QStringLiteral("Follow the installation steps in the pop-up window.");
  case ToolPhase::waitingForApproval:
    return QStringLiteral("Approve the Windows prompt to let Tarnwick change this setting.");
  case ToolPhase::verifying:
  case ToolPhase::extracting:
    return QStringLiteral("This takes a minute.");
  default:
    return std::nullopt;
  }
}

std::optional<std::chrono::milliseconds> InstallProgress::eta() const {
  const auto tool = current();
  if (!tool || !tool->phaseStartedAt)
    return std::nullopt;
  const auto f = tool->fraction();
  if (!f)
    return std::nullopt;
  const auto elapsed = _clock() - *tool->phaseStartedAt;
  // Too early or too small a sample gives no estimate. Whole seconds are compared, so 2.9 s still
  // counts as 2 and the first estimate comes at 3 s. A wall clock set back makes the elapsed time
  // negative, which ends here too.
  if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() <= 2 || *f <= 0.01 || *f >= 1.0)
    return std::nullopt;
  const double m = double(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // Assumes the rest goes at the average pace so far: 10 s spent on a fraction of 0.25 gives 10000
  // / 0.25 - 10000 = 30000 ms left.
  const auto remaining = std::llround(m / *f - m);
  if (remaining <= 0)
    return std::nullopt;
  return std::chrono::milliseconds(remaining);
}

ToolInstallException ToolInstallException::fromOutput(const QString &message, const QString &output) {
  const QStringList lines = commandOutputLines(output);
  if (lines.isEmpty())
    return ToolInstallException(message);
  return ToolInstallException(message, failureExcerpt(lines), lines.join(QLatin1Char('\n')));
}

} // namespace tarnwick
