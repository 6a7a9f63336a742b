#pragma once

#include "core/host/errors.h"
#include "app/toolchain/install_record.h"
#include "app/toolchain/tool_version.h"
#include "core/util/enum.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The wall clock of an install run; tests give one they set by hand.
using InstallClock = std::function<InstallTime()>;
InstallTime systemInstallTime();

// Where one tool of an install run stands.
#define TARNWICK_TOOL_PHASE(V)                                                                     \
  V(queued) V(waitingForApple) V(waitingForApproval) V(downloading) V(verifying) V(extracting)   \
  V(installing) V(upgrading) V(configuring) V(done) V(failed) V(cancelled)
TARNWICK_ENUM(ToolPhase, TARNWICK_TOOL_PHASE)

// done, failed and cancelled.
bool isFinished(ToolPhase phase);

struct ToolProgress {
  ToolId id;
  ToolPhase phase = ToolPhase::queued;
  // Counts bytes of an earlier partial download that is being resumed.
  std::int64_t receivedBytes = 0;
  std::int64_t totalBytes = 0; // 0 when unknown
  std::optional<InstallTime> phaseStartedAt;
  std::optional<QString> error;

  // Arguments not given keep their value.
  ToolProgress copyWith(std::optional<ToolPhase> phase = std::nullopt,
                        std::optional<std::int64_t> receivedBytes = std::nullopt,
                        std::optional<std::int64_t> totalBytes = std::nullopt,
                        std::optional<InstallTime> phaseStartedAt = std::nullopt,
                        std::optional<QString> error = std::nullopt) const;
  // 1 when done; received / total (clamped) while downloading a known size.
  std::optional<double> fraction() const;

  bool operator==(const ToolProgress &) const = default;
};

// One snapshot of an install run. The clock is read by `eta` on every call,
// so a screen that reads a snapshot again sees the estimate move on.
class InstallProgress {
public:
  explicit InstallProgress(std::vector<ToolProgress> tools = {}, InstallClock clock = systemInstallTime)
      : _tools(std::move(tools)), _clock(std::move(clock)) {}

  const std::vector<ToolProgress> &tools() const { return _tools; }
  std::optional<ToolProgress> operator[](ToolId id) const;
  // The first tool that has not finished.
  std::optional<ToolProgress> current() const;
  bool isDone() const;
  std::optional<double> fraction() const;
  bool isDownloading() const;
  std::int64_t bytesReceived() const;
  std::int64_t bytesTotal() const;
  QString statusLabel() const;
  std::optional<QString> hint() const;
  std::optional<std::chrono::milliseconds> eta() const;

private:
  std::vector<ToolProgress> _tools;
  InstallClock _clock;
};

// The cancel flag of one install run: the controller sets it, installers
// look at it between steps. A wait that would not come back to look (a
// stalled transfer) is ended by a hook instead.
class CancelToken {
public:
  using Hook = std::shared_ptr<std::function<void()>>;

  bool cancelled() const { return _cancelled; }
  void cancel();
  // `hook` runs inside cancel() (at once when already cancelled) while the
  // answer is held.
  [[nodiscard]] Hook onCancel(std::function<void()> hook);

private:
  bool _cancelled = false;
  std::vector<std::weak_ptr<std::function<void()>>> _hooks;
};
using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Thrown by an installer that found its token set.
class InstallCancelled : public AppException {
public:
  InstallCancelled() : AppException(QStringLiteral("Cancelled.")) {}
};

// An install failure shown to the user: the sentence, and what explains it.
class ToolInstallException : public AppException {
public:
  explicit ToolInstallException(QString message, std::optional<QString> log = std::nullopt,
                                std::optional<QString> output = std::nullopt)
      : AppException(std::move(message)), _log(std::move(log)), _output(std::move(output)) {}

  // `log` is the decisive excerpt of the cleaned output, `output` all of it;
  // both absent when the output has no line.
  static ToolInstallException fromOutput(const QString &message, const QString &output);

  const std::optional<QString> &log() const { return _log; }
  const std::optional<QString> &output() const { return _output; }

private:
  std::optional<QString> _log;
  std::optional<QString> _output;
};

} // namespace tarnwick
