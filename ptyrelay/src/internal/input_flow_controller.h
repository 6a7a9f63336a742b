#pragma once

#include "ptyrelay/src/pty_session.h"

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace tarnwick::ptyrelay {

// The session's input: numbers each native write with a token and counts
// its bytes in flight until the library reports it complete. Refused writes
// are not retried; a backpressured caller decides when to try again.
class InputFlowController : public PtyInput {
public:
  static constexpr qsizetype maxWriteBytes = 65536;
  static constexpr uint64_t maxInFlightBytes = 1048576;

  using WriteAction = std::function<PtyWriteResult(uint64_t token, const QByteArray &bytes)>;

  explicit InputFlowController(WriteAction write) : _write(std::move(write)) {}

  // The session, kept strongly while writes are pending.
  void setWeakOwner(std::weak_ptr<void> owner) { _weakOwner = std::move(owner); }

  PtyWriteResult tryWrite(const QByteArray &bytes) override;
  void handleWriteComplete(uint64_t token);
  void handleWritable();
  void handleClosed(std::exception_ptr error) { closeWithError(std::move(error)); }
  // Final: pending writes are forgotten, later writes answer closed.
  void closeWithError(std::exception_ptr error);

  bool isClosed() const { return _closed; }
  uint64_t inFlightBytes() const { return _inFlightBytes; }

private:
  void releaseOwnerIfIdle();

  WriteAction _write;
  std::map<uint64_t, uint64_t> _pending; // token -> bytes
  uint64_t _nextToken = 1;
  uint64_t _inFlightBytes = 0;
  std::weak_ptr<void> _weakOwner;
  std::shared_ptr<void> _owner;
  bool _closed = false;
};

} // namespace tarnwick::ptyrelay
