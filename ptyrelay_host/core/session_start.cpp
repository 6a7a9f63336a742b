// pty_session_start and the bootstrap thread that makes the child, the worker
// state and the worker threads, or reports why it could not.
#include "ptyrelay_host/core/session.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ptyrelay {
namespace {

// Owns copies of everything the bootstrap thread reads, so the caller may free or change its
// options as soon as pty_session_start returns. The null defaults matter: freeBlock can run on a
// block that was only partly filled.
struct BootstrapBlock {
  // Freeing the block leaves this alone; the thread's reference to the session is dropped by a
  // separate release.
  PtySession *handle = nullptr;
  PtySpawnOptions options{}; // its pointers point at the owned copies below
  char *executable = nullptr;
  char **argv = nullptr;
  char **env = nullptr;
  char *workingDirectory = nullptr;
  char *searchPath = nullptr; // the library's PATH at the start, or NULL
};

char *copyText(const char *text) {
  const size_t length = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(length));
  if (copy)
    std::memcpy(copy, text, length);
  return copy;
}

void freeStringVector(char **values) {
  if (!values)
    return;
  // Stops at the first null slot, so the vector has to be null-terminated even when it is only
  // partly filled.
  for (char **p = values; *p; ++p)
    std::free(*p);
  std::free(values);
}

// Makes a null-terminated deep copy. A count of 0 gives a vector holding just the terminator, and
// `values` may then be null. On failure *out stays null and the partial copy is already freed.
bool copyStringVector(const char *const *values, int32_t count, char ***out, PtyError *error) {
  *out = nullptr;
  if (count < 0) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INVALID_ARGUMENT, codeInvalidParameter,
              "invalid Windows string vector length");
    return false;
  }
  // One extra slot, and all of them zeroed, so the vector is terminated at every moment of the
  // loop below. If entry 2 of 3 fails to copy, freeStringVector frees entries 0 and 1 and stops at
  // slot 2.
  auto **copy = static_cast<char **>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
  if (!copy) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
              "allocating Windows string vector failed");
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!values || !values[i]) {
      freeStringVector(copy);
      fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INVALID_ARGUMENT,
                codeInvalidParameter, "Windows string vector contains a null entry");
      return false;
    }
    copy[i] = copyText(values[i]);
    if (!copy[i]) {
      freeStringVector(copy);
      fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
                "copying Windows spawn string failed");
      return false;
    }
  }
  *out = copy;
  return true;
}

void freeBlock(BootstrapBlock *block) {
  std::free(block->executable);
  freeStringVector(block->argv);
  freeStringVector(block->env);
  std::free(block->workingDirectory);
  std::free(block->searchPath);
  delete block;
}

// On failure the block keeps whatever was copied so far, and the caller must pass it to freeBlock.
// A null working directory is not an error and stays null.
bool copySpawnOptions(const PtySpawnOptions &options, BootstrapBlock *block, PtyError *error) {
  // Brings over the plain values. The pointers still refer to the caller's memory until the end of
  // the function swaps in the owned copies.
  block->options = options;
  block->executable = options.executable ? copyText(options.executable) : nullptr;
  if (!block->executable) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
              "copying Windows executable failed");
    return false;
  }
  if (!copyStringVector(options.argv, options.argc, &block->argv, error) ||
      !copyStringVector(options.env, options.envc, &block->env, error))
    return false;
  if (options.workingDirectory) {
    block->workingDirectory = copyText(options.workingDirectory);
    if (!block->workingDirectory) {
      fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
                "copying Windows working directory failed");
      return false;
    }
  }
  if (const char *searchPath = os::searchPathVariable()) {
    block->searchPath = copyText(searchPath);
    if (!block->searchPath) {
      fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
                "copying PTY search path failed");
      return false;
    }
  }
  block->options.executable = block->executable;
  block->options.argv = block->argv;
  block->options.env = block->env;
  block->options.workingDirectory = block->workingDirectory;
  return true;
}

void fillClosedDuringStartup(PtyError *error) {
  fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_CLOSED, codeOperationAborted,
            "PTY session closed during startup");
}

// A start that failed before any worker existed: three events and closed.
void postFailedStart(PtySession *session, const PtyError *error) {
  postErrorEvent(session, PTY_EVENT_SPAWN_FAILED, error);
  postKind(session, PTY_EVENT_OUTPUT_CLOSED);
  // The final state is stored before the last event is posted, so whoever reacts to that event
  // finds the session closed.
  session->state.store(stateClosing);
  session->state.store(stateClosed);
  postKind(session, PTY_EVENT_SESSION_CLOSED);
}

// Sets close started unless a close already did; answers whether this call set it.
bool claimCloseStarted(PtySessionWorker *worker) {
  std::lock_guard lock(worker->lock);
  // Test and set happen under one lock, so of two competing closers just one gets true.
  if (worker->closeStarted)
    return false;
  worker->closeStarted = true;
  return true;
}

// Ending the job also takes down processes the child started in it. The single process is the
// fallback when there is no job or the job could not be terminated.
void terminateAll(PtySessionWorker *worker) {
  if (!os::hasJob(worker->child) || !os::terminateJob(worker->child, nullptr))
    os::terminateProcess(worker->child);
}

// Needs stopWorkers first, otherwise a join could wait on a thread still blocked in I/O. The
// started flags are read without the lock because startWorkers set them on this same bootstrap
// thread.
void joinStartedWorkers(PtySessionWorker *worker) {
  if (worker->readerStarted)
    os::joinThread(worker->readerThread);
  if (worker->writerStarted)
    os::joinThread(worker->writerThread);
  if (worker->exitWaiterStarted)
    os::joinThread(worker->exitWaiterThread);
}

// A close was requested while starting and no worker thread exists.
void abortBeforeWorkers(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  stopWorkers(session);
  // Relies on the termination inside stopWorkers: the child is still suspended here and would not
  // exit by itself.
  os::waitProcess(worker->child);
  os::closeMainThread(worker->child);
  requestPseudoConsoleClose(session);
  waitPseudoConsoleClosed(session);
  {
    std::lock_guard lock(worker->lock);
    // No thread exists that could report these parts finished, so they are marked by hand. The
    // closed event is marked as posted too, since it is sent directly below and not through
    // maybePostSessionClosed.
    worker->readerDone = worker->writerDone = worker->exitWaiterDone = true;
    worker->closeDone = true;
    worker->sessionClosedPosted = true;
  }
  PtyError closed;
  fillClosedDuringStartup(&closed);
  postErrorEvent(session, PTY_EVENT_SPAWN_FAILED, &closed);
  closeOutputOnce(session);
  closeInputOnce(session, nullptr);
  session->state.store(stateClosed);
  postSessionClosed(session);
}

// Call this right after posting spawned or spawn-failed. The flag is set before
// maybePostSessionClosed runs, so that check already counts the start outcome as delivered.
void markStartOutcomePosted(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  {
    std::lock_guard lock(worker->lock);
    worker->startOutcomePosted = true;
  }
  maybePostSessionClosed(session);
}

// Some workers may run; the child was not resumed, resuming it failed, or a
// close came between publishing the worker and resuming (then the workers
// have all started and closed their sides themselves, and `error` is the
// closed-during-startup record).
void abortAfterWorkers(PtySession *session, const PtyError *error) {
  PtySessionWorker *worker = session->worker.load();
  // Remembers whether this call owns the close. If another close got there first, closeDone is
  // left untouched below.
  const bool setCloseStarted = claimCloseStarted(worker);
  stopWorkers(session);
  // Must follow stopWorkers: the child has to be terminated before its suspended main thread is
  // let go, or it could begin running its program.
  os::resumeTerminated(worker->child);
  joinStartedWorkers(worker);
  requestPseudoConsoleClose(session);
  waitPseudoConsoleClosed(session);
  {
    std::lock_guard lock(worker->lock);
    // A worker that never started cannot report itself done, so its flag is set here, while a
    // started one is left to its own. If only the writer failed to start, only writerDone is set.
    if (!worker->readerStarted)
      worker->readerDone = true;
    if (!worker->writerStarted)
      worker->writerDone = true;
    if (!worker->exitWaiterStarted)
      worker->exitWaiterDone = true;
    if (setCloseStarted)
      worker->closeDone = true;
  }
  // Goes no further than closing, unlike abortBeforeWorkers, because the closed event is left to
  // the check in markStartOutcomePosted.
  session->state.store(stateClosing);
  postErrorEvent(session, PTY_EVENT_SPAWN_FAILED, error);
  closeOutputOnce(session);
  closeInputOnce(session, nullptr);
  markStartOutcomePosted(session);
}

// One row per worker thread. The member pointers tell startWorkers which handle and flag of the
// worker to fill, so a single loop serves all three.
struct WorkerKind {
  Counter counter;
  os::ThreadMain main;
  os::Thread *PtySessionWorker::*thread;
  bool PtySessionWorker::*started;
  // Read only when cancelling I/O, so it has no effect in a row whose cancellable is false.
  os::Direction direction;
  bool cancellable;
};

constexpr WorkerKind workerKinds[] = {
    {outputReaderThreads, outputReaderThread, &PtySessionWorker::readerThread,
     &PtySessionWorker::readerStarted, os::Direction::output, true},
    {inputWriterThreads, inputWriterThread, &PtySessionWorker::writerThread,
     &PtySessionWorker::writerStarted, os::Direction::input, true},
    {exitWaiterThreads, exitWaiterThread, &PtySessionWorker::exitWaiterThread,
     &PtySessionWorker::exitWaiterStarted, os::Direction::output, false},
};

// Starts the three workers; answers the first failure's error number, or 0.
uint64_t startWorkers(PtySession *session, PtySessionWorker *worker) {
  // A failure does not end the loop: the remaining workers are still tried and the first error
  // number is kept. If the reader fails with 8 and the exit waiter with 5, the result is 8. The
  // caller then takes down whichever did start.
  uint64_t firstFailure = 0;
  for (const WorkerKind &kind : workerKinds) {
    // Count and reference are taken before the thread exists, because it may run, and even finish,
    // before createThread returns. The failure branch gives both back.
    counterAdd(kind.counter);
    retain(session);
    os::Thread *thread = nullptr;
    const uint64_t failure = os::createThread(kind.main, session, &thread);
    if (failure == 0) {
      bool cancelNow;
      {
        // Publishing the thread and reading `stopping` share the lock with stopWorkers. Either
        // stopWorkers sees the started flag and cancels the I/O, or this code sees `stopping` and
        // cancels it. Without that pairing, a thread started during a stop could stay blocked and
        // its join would hang.
        std::lock_guard lock(worker->lock);
        worker->*kind.thread = thread;
        worker->*kind.started = true;
        cancelNow = kind.cancellable && worker->stopping;
      }
      if (cancelNow)
        os::cancelIo(worker->child, kind.direction, thread);
    } else {
      counterSub(kind.counter);
      release(session);
      if (firstFailure == 0)
        firstFailure = failure;
    }
  }
  return firstFailure;
}

// Owns the block and one session reference, and gives both back at the end of every path. Each
// path posts one start outcome, spawned or spawn-failed. The child is resumed only after the
// worker is published, its threads have started and the state is running.
void bootstrapThread(void *argument) {
  auto *block = static_cast<BootstrapBlock *>(argument);
  PtySession *session = block->handle;
  PtyError error;
  clearError(&error);
  os::Child *child = nullptr;

  if (!os::spawn(block->options, block->searchPath, &child, &error)) {
    postFailedStart(session, &error);
  } else if (auto *worker = new (std::nothrow) PtySessionWorker; !worker) {
    fillError(&error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
              "allocating Windows PTY session failed");
    // No worker holds the child yet, so it is taken apart here: ended, awaited, then its handles
    // and console closed, and the record freed last because the earlier calls use it.
    if (!os::terminateJob(child, nullptr))
      os::terminateProcess(child);
    os::waitProcess(child);
    os::closeMainThread(child);
    os::closeHandles(child);
    os::countPseudoConsoleClose();
    os::closeConsole(child);
    os::freeChild(child);
    postFailedStart(session, &error);
  } else {
    // All fields are filled before the exchange below publishes the worker, since other threads
    // can reach it from then on.
    worker->child = child;
    worker->hasReleaseFunction = !session->testSwitches.forcePseudoConsoleCloseWorker &&
                                 os::hasReleaseFunction(child);
    worker->consoleState = consoleOpen;
    worker->pid = os::pid(child);
    inputQueueInit(&worker->inputQueue, session->inputQueueCapacity);
    session->worker.exchange(worker);

    // A close that came before the exchange could not reach the worker, so it is honoured here,
    // before any thread is started. One arriving after this check is caught by the
    // compare-exchange further down.
    if (session->state.load() == stateClosing) {
      abortBeforeWorkers(session);
    } else if (const uint64_t failure = startWorkers(session, worker); failure != 0) {
      fillError(&error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INTERNAL, failure,
                "starting Windows PTY workers failed");
      abortAfterWorkers(session, &error);
    } else if (int32_t expected = stateStarting;
               !session->state.compare_exchange_strong(expected, stateRunning)) {
      // The state was no longer starting, so a close came in between. Testing and changing it in
      // one atomic step keeps `running` from overwriting that close.
      fillClosedDuringStartup(&error);
      abortAfterWorkers(session, &error);
    } else if (!os::resume(child, &error)) {
      // The state is already running here; abortAfterWorkers moves it to closing.
      abortAfterWorkers(session, &error);
    } else {
      os::closeMainThread(child);
      // Lets a test put the child's output and a whole close ahead of
      // spawned: the post waits until every other part of the close is done.
      if (session->testSwitches.delaySpawnedPost) {
        std::unique_lock lock(worker->lock);
        worker->wake.wait(lock, [&] { return closeWorkDone(*worker); });
      }
      postSpawned(session, worker->pid);
      markStartOutcomePosted(session);
    }
  }
  freeBlock(block);
  release(session);
}

} // namespace

// Signals the workers, ends the child and cancels blocking I/O, but does not wait for any of it;
// callers join or wait afterwards. It needs a published worker and copes with some or none of the
// threads started.
void stopWorkers(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  os::Thread *reader = nullptr;
  os::Thread *writer = nullptr;
  {
    std::lock_guard lock(worker->lock);
    worker->stopping = true;
    worker->wake.notify_all();
    // Copied under the lock and used after it is dropped, so terminating and cancelling do not
    // hold up threads that need the lock.
    reader = worker->readerStarted ? worker->readerThread : nullptr;
    writer = worker->writerStarted ? worker->writerThread : nullptr;
  }
  terminateAll(worker);
  if (reader)
    os::cancelIo(worker->child, os::Direction::output, reader);
  if (writer)
    os::cancelIo(worker->child, os::Direction::input, writer);
}

} // namespace ptyrelay

using namespace ptyrelay;

// Checks and copies the options, then leaves the spawn to the bootstrap thread. A result of 1
// therefore means only that the start is under way; a failed spawn is reported later as an event.
// On 0, *out is null if `out` was given. On 1, the caller receives the session with its creation
// reference.
extern "C" PTYRELAY_API int32_t pty_session_start(const PtySpawnOptions *options,
                                                  PtySession **out, PtyError *error) {
  clearError(error);
  if (out)
    *out = nullptr;
  if (!postingFacilityReady()) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INTERNAL, 0,
              "PTY event posting is not initialized (call pty_init_event_posting first)");
    return 0;
  }
  // Null entries inside argv or env are not looked for here; copyStringVector rejects them.
  if (!options || !out || !options->executable || options->executable[0] == '\0' ||
      options->argc < 0 || options->envc < 0 || options->inputQueueCapacity == 0 ||
      options->outputCreditWindow == 0 || !sizeValid(options->size)) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_INVALID_ARGUMENT, codeInvalidParameter,
              "invalid Windows PTY session options");
    return 0;
  }
  auto *session = new (std::nothrow) PtySession;
  if (!session) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
              "allocating PTY session failed");
    return 0;
  }
  counterAdd(liveSessions);
  session->port = options->port;
  session->inputQueueCapacity = options->inputQueueCapacity;
  session->outputCreditWindow = options->outputCreditWindow;
  session->outputCredit = options->outputCreditWindow;
  session->testSwitches = readTestSwitches();
  // Has to be set by now, because the failure paths below already release the session.
  session->destroy = destroySession;

  auto *block = new (std::nothrow) BootstrapBlock;
  if (!block) {
    release(session);
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, codeNotEnoughMemory,
              "allocating PTY session failed");
    return 0;
  }
  if (!copySpawnOptions(*options, block, error)) {
    freeBlock(block);
    release(session);
    return 0;
  }
  block->handle = session;
  // The bootstrap thread's own reference, taken before the thread starts because it may release it
  // before createThread returns.
  retain(session);
  os::Thread *thread = nullptr;
  if (const uint64_t failure = os::createThread(bootstrapThread, block, &thread); failure != 0) {
    // The thread never ran, so its reference and the block are given back on its behalf. The
    // second release drops the creation reference.
    release(session);
    freeBlock(block);
    release(session);
    fillError(error, os::errorDomain(), PTY_ERROR_INTERNAL, failure,
              "starting PTY bootstrap failed");
    return 0;
  }
  // Only the handle is closed. The thread runs on without being joined, and its reference keeps
  // the session alive until it ends.
  os::closeThread(thread);
  *out = session;
  return 1;
}
