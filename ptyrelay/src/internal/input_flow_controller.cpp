/*
 * Passes writes to the library through a callback and limits how many bytes may be unfinished at
 * once. An accepted write is entered in _pending under its token and leaves when its completion
 * arrives. While entries remain, _owner holds the session strongly, so dropping the last outside
 * reference does not cut off pending input.
 */
#include "ptyrelay/src/internal/input_flow_controller.h"

#include "ptyrelay/src/pty_exception.h"

namespace tarnwick::ptyrelay {

PtyWriteResult InputFlowController::tryWrite(const QByteArray &bytes) {
  if (_closed)
    return PtyWriteResult::closed;
  if (bytes.isEmpty())
    return PtyWriteResult::accepted;
  if (bytes.size() > maxWriteBytes)
    throw PtyArgumentError(QStringLiteral("data.length"),
                           QStringLiteral("tryWrite accepts at most %1 bytes").arg(maxWriteBytes),
                           QString::number(bytes.size()));
  const auto length = uint64_t(bytes.size());
  // Sixteen unfinished writes of 65536 bytes reach the limit of 1048576, so even one more byte is
  // backpressured.
  if (_inFlightBytes + length > maxInFlightBytes)
    return PtyWriteResult::backpressured;
  if (!_owner)
    _owner = _weakOwner.lock();
  const auto keep = _owner; // closing below may drop the last other reference
  // A refused write uses up its number too, so no two writes share a token.
  const uint64_t token = _nextToken++;
  PtyWriteResult result;
  try {
    result = _write(token, bytes);
  } catch (...) {
    closeWithError(std::current_exception());
    throw;
  }
  if (result == PtyWriteResult::accepted) {
    _inFlightBytes += length;
    _pending.emplace(token, length);
  } else if (result == PtyWriteResult::closed) {
    closeWithError(std::make_exception_ptr(PtyClosedException()));
  }
  releaseOwnerIfIdle();
  return result;
}

void InputFlowController::handleWriteComplete(uint64_t token) {
  const auto found = _pending.find(token);
  // Closing empties _pending, so a late completion is ignored and cannot push the count below
  // zero.
  if (found == _pending.end())
    return;
  _inFlightBytes -= found->second;
  _pending.erase(found);
  releaseOwnerIfIdle();
}

void InputFlowController::handleWritable() {
  if (!_closed)
    releaseOwnerIfIdle();
}

void InputFlowController::closeWithError(std::exception_ptr) {
  if (_closed)
    return;
  _closed = true;
  _pending.clear();
  _inFlightBytes = 0;
  // Last, because this may destroy the session and this controller with it.
  _owner.reset();
}

void InputFlowController::releaseOwnerIfIdle() {
  if (_owner && _pending.empty())
    _owner.reset();
}

} // namespace tarnwick::ptyrelay
