// The output reader, input writer and exit waiter of a session, its bounded
// input queue, and the exports that act on a running session.
#include "ptyrelay_host/core/session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ptyrelay {
namespace {

// Also the upper limit of one output event, since a round of the reader fills this buffer at most
// once.
constexpr size_t readerBufferSize = 65536;

PtySessionWorker *workerOf(PtySession *session) {
  // The exports get NULL both for a NULL session and for one without a worker, and so need only
  // one check.
  return session ? session->worker.load() : nullptr;
}

// Posts writable once the queue has at least half its capacity free again.
void writableCheck(PtySession *session, PtySessionWorker *worker) {
  bool post = false;
  {
    // Pending bytes include the chunk being written. With a capacity of 1048576 the event is due
    // at 524288 pending bytes or fewer. Clearing the flag gives one event per refused phase, and
    // the post waits until the lock is free because a refused post can enter requestClose, which
    // takes it.
    std::lock_guard lock(worker->lock);
    if (worker->writableWanted &&
        inputQueuePendingBytes(&worker->inputQueue) <= worker->inputQueue.capacity / 2) {
      worker->writableWanted = false;
      post = true;
    }
  }
  if (post)
    postKind(session, PTY_EVENT_WRITABLE);
}

void fillClosed(PtyError *error, uint64_t code) {
  fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_CLOSED, code, "PTY session is closed");
}

// A session that no longer takes requests: stopping, or closing or later.
bool shutDown(PtySession *session, PtySessionWorker *worker) {
  // `stopping` is a plain bool, so callers hold the worker's lock. The comparison relies on
  // closing and closed being the highest states; a session still starting passes.
  return worker->stopping || session->state.load() >= stateClosing;
}

} // namespace

// --- input queue -------------------------------------------------------------

void inputQueueInit(PtyInputQueue *queue, uint64_t capacity) {
  // Until this has run, a push answers 3 and both byte counts read as 0.
  queue->capacity = capacity;
  queue->initialised = true;
}

// Answers 0 when done, 1 when there is no room and 3 for a bad argument or lack of memory. A
// length of 0 answers 0 without queueing anything, so its token never completes.
int inputQueuePush(PtyInputQueue *queue, const void *bytes, uint64_t length, uint64_t token) {
  if (!queue->initialised || !bytes)
    return 3;
  if (length == 0)
    return 0;
  if (length > queue->capacity)
    return 1;
  // Allocation and copying happen before the lock is taken, which keeps the locked part short. If
  // either allocation fails, both are freed; each free accepts NULL.
  auto *chunk = new (std::nothrow) PtyInputChunk;
  auto *copy = static_cast<unsigned char *>(std::malloc(length));
  if (!chunk || !copy) {
    delete chunk;
    std::free(copy);
    return 3;
  }
  std::memcpy(copy, bytes, length);
  chunk->bytes = copy;
  chunk->length = length;
  chunk->token = token;
  {
    std::lock_guard lock(queue->lock);
    const uint64_t capacity = queue->capacity;
    // Room is found by subtracting step by step, so no unsigned sum can overflow. With capacity
    // 100, 60 queued and 30 in flight, 40 and then 10 remain: a length of 10 fits, 11 does not.
    if (capacity >= queue->queuedBytes && capacity - queue->queuedBytes >= queue->inFlightBytes &&
        capacity - queue->queuedBytes - queue->inFlightBytes >= length) {
      if (queue->tail)
        queue->tail->next = chunk;
      else
        queue->head = chunk;
      queue->tail = chunk;
      queue->queuedBytes += length;
      counterAdd(inputChunks);
      counterAdd(queuedInputBytes, length);
      return 0;
    }
  }
  std::free(copy);
  delete chunk;
  return 1;
}

// Hands the oldest chunk to the caller, who must return it through inputChunkFree. Its bytes move
// from queued to in flight under one lock, so the pending total stays the same and capacity comes
// back only when the chunk is freed.
PtyInputChunk *inputQueuePop(PtyInputQueue *queue) {
  std::lock_guard lock(queue->lock);
  PtyInputChunk *chunk = queue->head;
  if (!chunk)
    return nullptr;
  queue->head = chunk->next;
  // Without this reset the next push would link its chunk behind one that has already been handed
  // out.
  if (!queue->head)
    queue->tail = nullptr;
  chunk->next = nullptr;
  const uint64_t remaining = chunk->length - chunk->offset;
  queue->queuedBytes -= remaining;
  queue->inFlightBytes += remaining;
  chunk->inFlightBytes = remaining;
  counterSub(queuedInputBytes, remaining);
  counterAdd(inFlightInputBytes, remaining);
  return chunk;
}

void inputChunkFree(PtyInputQueue *queue, PtyInputChunk *chunk) {
  {
    std::lock_guard lock(queue->lock);
    // The minimum keeps the unsigned total from going below zero.
    const uint64_t amount = std::min(chunk->inFlightBytes, queue->inFlightBytes);
    queue->inFlightBytes -= amount;
    chunk->inFlightBytes = 0;
    counterSub(inputChunks);
    counterSub(inFlightInputBytes, amount);
  }
  std::free(chunk->bytes);
  delete chunk;
}

uint64_t inputQueuePendingBytes(PtyInputQueue *queue) {
  if (!queue->initialised)
    return 0;
  std::lock_guard lock(queue->lock);
  return queue->queuedBytes + queue->inFlightBytes;
}

// Counts only what inputQueuePop can still take; inputQueuePendingBytes adds the chunk being
// written.
uint64_t inputQueueQueuedBytes(PtyInputQueue *queue) {
  if (!queue->initialised)
    return 0;
  std::lock_guard lock(queue->lock);
  return queue->queuedBytes;
}

// Unlinks the whole list under the lock and frees it afterwards. A popped chunk is no longer in
// the list, so the writer must be finished with its own before this runs.
void inputQueueDestroy(PtyInputQueue *queue) {
  PtyInputChunk *list;
  {
    std::lock_guard lock(queue->lock);
    list = queue->head;
    queue->head = queue->tail = nullptr;
    queue->queuedBytes = 0;
  }
  while (list) {
    PtyInputChunk *next = list->next;
    counterSub(inputChunks);
    // `offset` stays 0, so the length equals the amount that the push added.
    counterSub(queuedInputBytes, list->length);
    std::free(list->bytes);
    delete list;
    list = next;
  }
  queue->initialised = false;
}

// --- once-only events ----------------------------------------------------------

void closeOutputOnce(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  if (worker) {
    // The flag is claimed under the lock but the event is posted outside it, since a refused post
    // may need the lock to start the close.
    std::lock_guard lock(worker->lock);
    if (worker->outputClosedPosted)
      return;
    worker->outputClosedPosted = true;
  }
  session->outputClosed.store(1);
  postKind(session, PTY_EVENT_OUTPUT_CLOSED);
}

void closeInputOnce(PtySession *session, const PtyError *error) {
  PtySessionWorker *worker = session->worker.load();
  {
    // The first reason wins: after a failed write, the writer's closing call with NULL finds the
    // flag set and posts nothing. pty_session_try_write tests the same flag under this lock and
    // answers closed from then on.
    std::lock_guard lock(worker->lock);
    if (worker->inputClosedPosted)
      return;
    worker->inputClosedPosted = true;
  }
  session->inputClosed.store(1);
  PtyError closed;
  if (!error) {
    fillInputClosed(&closed);
    error = &closed;
  }
  postErrorEvent(session, PTY_EVENT_INPUT_CLOSED, error);
}

void reportAsyncError(PtySession *session, const PtyError *error) {
  postErrorEvent(session, PTY_EVENT_ASYNC_ERROR, error);
}

// --- threads -------------------------------------------------------------------

void outputReaderThread(void *argument) {
  auto *session = static_cast<PtySession *>(argument);
  PtySessionWorker *worker = session->worker.load();
  unsigned char buffer[readerBufferSize];
  // Each round waits for credit, reads no more than that credit, charges what arrived and posts
  // it. The loop ends on stopping, the end of output, a failed read, a detached handle or a
  // refused post.
  for (;;) {
    size_t request;
    {
      std::unique_lock lock(worker->lock);
      worker->wake.wait(lock, [&] {
        return session->outputCredit != 0 || worker->discardOutput || worker->stopping;
      });
      if (worker->stopping)
        break;
      // A credit of 1000 allows a request of 1000, and one of 262144 is cut to the buffer's 65536.
      // When discarding, credit does not count and the output is simply drained.
      request = worker->discardOutput
                    ? readerBufferSize
                    : static_cast<size_t>(std::min<uint64_t>(session->outputCredit, readerBufferSize));
    }
    size_t got = 0;
    PtyError error;
    clearError(&error);
    // This read can block for long, so it runs without the worker's lock; otherwise the exports
    // would hang with it.
    const os::ReadResult result = os::readOutput(worker->child, buffer, request, &got, &error);
    // Output already waiting joins this event, within the request (the
    // credit and the buffer); nothing waits for more.
    while (result == os::ReadResult::data && got < request) {
      const size_t more = os::readReadyOutput(worker->child, buffer + got, request - got);
      if (more == 0)
        break;
      got += more;
    }
    if (result != os::ReadResult::data) {
      if (result == os::ReadResult::failed) {
        // A read that fails because the session is stopping, was killed or has lost its child is a
        // normal end and goes unreported.
        bool expected;
        {
          std::lock_guard lock(worker->lock);
          expected = worker->stopping || worker->killed;
        }
        // `exited` is set by another thread and may lag behind, so the child itself is asked as
        // well.
        expected = expected || session->exited.load() || os::processSignalled(worker->child);
        if (!expected)
          reportAsyncError(session, &error);
      }
      break;
    }
    {
      std::lock_guard lock(worker->lock);
      // Output read before the discard was requested is thrown away too, and no credit is charged
      // for it.
      if (worker->discardOutput)
        continue;
      // Charged before the post, because the acknowledgement may arrive at once. With a full
      // window, an early acknowledgement of 300 would be cut off at the limit, and a later charge
      // would then lose those 300 for good.
      session->outputCredit = got > session->outputCredit ? 0 : session->outputCredit - got;
    }
    if (session->detached.load())
      break;
    if (postOutput(session, buffer, got) == PostResult::refused)
      break;
  }
  // Posted before `readerDone` is set, so output closed always precedes session closed.
  closeOutputOnce(session);
  finishThreadPart(session, &PtySessionWorker::readerDone, outputReaderThreads);
}

void inputWriterThread(void *argument) {
  auto *session = static_cast<PtySession *>(argument);
  PtySessionWorker *worker = session->worker.load();
  PtyInputQueue *queue = &worker->inputQueue;
  for (;;) {
    {
      std::unique_lock lock(worker->lock);
      uint64_t queued = 0;
      // The queue's lock is taken inside the worker's lock here, and code holding both must keep
      // that order. `queued` keeps the value of the last test for the check below.
      worker->wake.wait(lock, [&] {
        queued = inputQueueQueuedBytes(queue);
        return worker->stopping || session->exited.load() || queued != 0;
      });
      // After the child's exit, chunks already queued are still tried; stopping ends the loop at
      // once and leaves them to inputQueueDestroy.
      if (worker->stopping || (session->exited.load() && queued == 0))
        break;
    }
    PtyInputChunk *chunk = inputQueuePop(queue);
    if (!chunk)
      continue;
    // Popping frees no capacity, but a large write can be refused while the queue is under half
    // full. With capacity 100 and 40 pending, a refused 70 gets its writable event here.
    writableCheck(session, worker);
    uint64_t written = 0;
    bool failed = false;
    PtyError error;
    clearError(&error);
    while (written < chunk->length) {
      // Limits one call to a length that fits in 32 bits; the loop writes the rest, as it does
      // after a partial write.
      const size_t step = static_cast<size_t>(std::min<uint64_t>(chunk->length - written, 0xFFFFFFFFu));
      size_t wrote = 0;
      if (!os::writeInput(worker->child, chunk->bytes + written, step, &wrote, &error)) {
        failed = true;
        break;
      }
      written += wrote;
    }
    if (failed) {
      // Input is marked closed before the queue is emptied. Pushes test that mark under the
      // worker's lock, so none can slip in behind the clean-up. The dropped chunks get no
      // write-complete event, and no writable event is owed any more.
      closeInputOnce(session, &error);
      {
        std::lock_guard lock(worker->lock);
        while (PtyInputChunk *queuedChunk = inputQueuePop(queue))
          inputChunkFree(queue, queuedChunk);
        worker->writableWanted = false;
      }
      inputChunkFree(queue, chunk);
      break;
    }
    // The token is read from the chunk, so the post must come before the free. The capacity
    // returns only with the free, hence the writable check after it.
    if (!session->detached.load())
      postWriteComplete(session, chunk->token);
    inputChunkFree(queue, chunk);
    writableCheck(session, worker);
  }
  closeInputOnce(session, nullptr);
  finishThreadPart(session, &PtySessionWorker::writerDone, inputWriterThreads);
}

void exitWaiterThread(void *argument) {
  auto *session = static_cast<PtySession *>(argument);
  PtySessionWorker *worker = session->worker.load();
  PtyError error;
  clearError(&error);
  if (os::waitExit(worker->child, &error) != os::WaitResult::exited) {
    reportAsyncError(session, &error);
    // No broadcast is needed here, since finishThreadPart below sends one.
    session->exited.store(1);
  } else {
    session->exited.store(1);
    {
      // `exited` is stored first and the lock taken afterwards, so the writer either sees the new
      // value in its test or is already waiting and gets this wake-up.
      std::lock_guard lock(worker->lock);
      worker->wake.notify_all();
    }
    int32_t kind = 0;
    uint32_t value = 1;
    if (!os::readExit(worker->child, &kind, &value, &error))
      reportAsyncError(session, &error);
    else if (!session->detached.load())
      postProcessExit(session, kind, value);

    if (os::hasConsole(worker->child)) {
      std::unique_lock lock(worker->lock);
      // In any other state another thread has already taken charge of the console.
      if (worker->consoleState == consoleOpen) {
        if (worker->hasReleaseFunction) {
          // Marks the console as busy while the lock is dropped for the release call;
          // requestPseudoConsoleClose and destroySession wait for this state to pass.
          worker->consoleState = consoleReleasing;
          lock.unlock();
          const bool released = os::releaseConsole(worker->child);
          lock.lock();
          if (!released) {
            // The state must leave releasing before the close is requested, or
            // requestPseudoConsoleClose would wait for this same thread for ever.
            worker->consoleState = consoleOpen;
            worker->wake.notify_all();
            lock.unlock();
            requestPseudoConsoleClose(session);
          } else {
            counterAdd(pseudoConsoleReleases);
            // Released is not closed: a later requestPseudoConsoleClose or destroySession still
            // closes the console.
            worker->consoleState = consoleReleased;
            worker->wake.notify_all();
          }
        } else {
          lock.unlock();
          requestPseudoConsoleClose(session);
        }
      }
    }
  }
  finishThreadPart(session, &PtySessionWorker::exitWaiterDone, exitWaiterThreads);
}

} // namespace ptyrelay

using namespace ptyrelay;

extern "C" {

PTYRELAY_API void pty_session_ack_output(PtySession *session, uint64_t count) {
  PtySessionWorker *worker = workerOf(session);
  if (!worker)
    return;
  std::lock_guard lock(worker->lock);
  // The reader waits only on a credit of zero; waking every waiter of the
  // shared condition on each acknowledgement costs more than the read itself.
  const bool readerMayWait = session->outputCredit == 0;
  const uint64_t window = session->outputCreditWindow;
  // The credit is capped at the window without adding first, so a huge count cannot wrap. With a
  // window of 262144 and a credit of 262000 only 144 are missing, and a count of 500 fills it
  // exactly.
  if (session->outputCredit < window && count <= window - session->outputCredit)
    session->outputCredit += count;
  else
    session->outputCredit = window;
  if (readerMayWait)
    worker->wake.notify_all();
}

PTYRELAY_API void pty_session_discard_output(PtySession *session) {
  PtySessionWorker *worker = workerOf(session);
  if (!worker)
    return;
  std::lock_guard lock(worker->lock);
  // A reader waiting for credit is woken and from then on drains without posting. Nothing in these
  // functions turns discarding off again.
  worker->discardOutput = true;
  session->outputCredit = session->outputCreditWindow;
  worker->wake.notify_all();
}

PTYRELAY_API int32_t pty_session_try_write(PtySession *session, uint64_t token,
                                           const void *bytes, uint64_t length,
                                           PtyError *error) {
  clearError(error);
  if (!session || !bytes || length == 0) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INVALID_ARGUMENT, codeInvalidParameter,
              "invalid PTY input write");
    return PTY_WRITE_ERROR;
  }
  PtySessionWorker *worker = workerOf(session);
  if (!worker)
    return PTY_WRITE_CLOSED;
  int result;
  {
    // The push and `writableWanted` share one hold of the lock. The writer frees a chunk and then
    // runs writableCheck under the same lock, so either this push sees the freed room or that
    // check sees the wish.
    std::lock_guard lock(worker->lock);
    if (shutDown(session, worker) || worker->inputClosedPosted)
      return PTY_WRITE_CLOSED;
    result = inputQueuePush(&worker->inputQueue, bytes, length, token);
    if (result == 1) {
      worker->writableWanted = true;
      return PTY_WRITE_BACKPRESSURED;
    }
  }
  if (result == 3) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
              "queueing PTY input failed");
    return PTY_WRITE_ERROR;
  }
  // Notifying under the lock keeps the wake-up from falling between the writer's test and its
  // wait.
  std::lock_guard lock(worker->lock);
  worker->wake.notify_all();
  return PTY_WRITE_ACCEPTED;
}

PTYRELAY_API int32_t pty_session_kill(PtySession *session, PtyError *error) {
  clearError(error);
  PtySessionWorker *worker = workerOf(session);
  if (!worker || !os::hasJob(worker->child)) {
    fillClosed(error, codeInvalidHandle);
    return 0;
  }
  std::lock_guard lock(worker->lock);
  if (shutDown(session, worker)) {
    fillClosed(error, codeOperationAborted);
    return 0;
  }
  if (session->exited.load())
    return 1;
  // Set before the termination so that the reader treats a failing read as expected. The lock is
  // held throughout, so the reader cannot see the flag if it is taken back.
  worker->killed = true;
  PtyError failure;
  // A failed termination still counts as success when the child has already ended. The separate
  // record keeps the caller's `error` clear in that case.
  if (!os::terminateJob(worker->child, &failure) && !os::processSignalled(worker->child)) {
    worker->killed = false;
    if (error)
      *error = failure;
    return 0;
  }
  return 1;
}

PTYRELAY_API int32_t pty_session_resize(PtySession *session, PtySize size, PtyError *error) {
  clearError(error);
  // Checked before the session, so a bad size is reported even for a NULL handle. Rows and columns
  // run from 1 to 32767, pixel sizes from 0 to 65535.
  if (!sizeValid(size)) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INVALID_ARGUMENT, codeInvalidParameter,
              "invalid Windows PTY size");
    return 0;
  }
  PtySessionWorker *worker = workerOf(session);
  if (!worker || !os::hasConsole(worker->child)) {
    fillClosed(error, codeInvalidHandle);
    return 0;
  }
  // Held across the resize: requestPseudoConsoleClose needs this lock to mark the console as
  // closing, so a close cannot begin meanwhile. A released console still accepts a new size.
  std::lock_guard lock(worker->lock);
  if (shutDown(session, worker) || worker->consoleState == consoleClosing ||
      worker->consoleState == consoleClosed) {
    fillClosed(error, codeOperationAborted);
    return 0;
  }
  return os::resizeConsole(worker->child, size, error) ? 1 : 0;
}

PTYRELAY_API int64_t pty_session_pid(PtySession *session) {
  PtySessionWorker *worker = workerOf(session);
  // Widened from 32 unsigned bits, so a real pid is never negative and cannot be mistaken for -1.
  return worker ? static_cast<int64_t>(worker->pid) : -1;
}

PTYRELAY_API int32_t pty_session_send_signal(PtySession *session, int32_t signalNumber,
                                             int64_t reserved, PtyError *error) {
  clearError(error);
  // Tested before the session, so a system without signals answers unsupported even for a NULL or
  // closed handle.
  if (!os::signalsSupported()) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_UNSUPPORTED, 120,
              "POSIX signals are unsupported on Windows");
    return 0;
  }
  PtySessionWorker *worker = workerOf(session);
  if (!worker) {
    fillClosed(error, codeInvalidHandle);
    return 0;
  }
  std::lock_guard lock(worker->lock);
  if (shutDown(session, worker)) {
    fillClosed(error, codeOperationAborted);
    return 0;
  }
  // Like kill: after the exit there is nothing left to signal.
  if (session->exited.load())
    return 1;
  return os::signalForeground(worker->child, signalNumber, error) ? 1 : 0;
}

} // extern "C"
