// Closing a session: the close request and its thread, the console close on a
// thread of its own, the one session-closed event, and destroy.
#include "ptyrelay_host/core/session.h"

namespace ptyrelay {
namespace {

// Runs with one reference, which finishThreadPart gives up. The workers are stopped before the
// console close is requested, and `closeDone` is set only after the console is closed, so this
// thread is often the one that finds closeWorkDone true and posts session closed.
void closeThreadMain(void *argument) {
  auto *session = static_cast<PtySession *>(argument);
  stopWorkers(session);
  requestPseudoConsoleClose(session);
  waitPseudoConsoleClosed(session);
  finishThreadPart(session, &PtySessionWorker::closeDone, closeThreads);
}

// Owns the reference that requestPseudoConsoleClose took for it. The close runs without the
// worker's lock, so other threads can still take it meanwhile; markPseudoConsoleClosed then wakes
// those that wait for the result.
void pseudoConsoleCloseThread(void *argument) {
  auto *session = static_cast<PtySession *>(argument);
  counterAdd(consoleCloseThreadRuns);
  PtySessionWorker *worker = session->worker.load();
  if (worker && os::hasConsole(worker->child)) {
    closeConsoleCounted(worker);
    markPseudoConsoleClosed(session);
  }
  counterSub(consoleCloseThreads);
  release(session);
}

} // namespace

// The done flag is set before the session-closed check, so whichever part finishes last sees every
// flag and can post. The release comes last because it may destroy the session and the worker with
// it.
void finishThreadPart(PtySession *session, bool PtySessionWorker::*done, Counter counter) {
  PtySessionWorker *worker = session->worker.load();
  {
    std::lock_guard lock(worker->lock);
    worker->*done = true;
    worker->wake.notify_all();
  }
  counterSub(counter);
  maybePostSessionClosed(session);
  release(session);
}

void closeConsoleCounted(PtySessionWorker *worker) {
  os::countPseudoConsoleClose();
  os::closeConsole(worker->child);
}

void requestClose(PtySession *session, bool wait) {
  if (!session)
    return;
  // A failed exchange means another thread moved the state, so the loop reads it afresh. A state
  // that is already closing goes on: a close recorded during the start, which returned early here,
  // can still be carried out by a later call.
  for (;;) {
    int32_t state = session->state.load();
    if (state == stateStarting) {
      if (session->state.compare_exchange_strong(state, stateClosing))
        return; // the bootstrap thread finishes the close
    } else if (state == stateRunning) {
      if (session->state.compare_exchange_strong(state, stateClosing))
        break;
    } else if (state == stateClosing) {
      break;
    } else {
      return;
    }
  }
  PtySessionWorker *worker = session->worker.load();
  if (!worker)
    return;
  {
    // Several callers can get this far; `closeStarted` lets one through, so there is one close per
    // session.
    std::lock_guard lock(worker->lock);
    if (worker->closeStarted || worker->closeDone)
      return;
    worker->closeStarted = true;
  }
  counterAdd(closeThreads);
  // The thread may finish and drop its reference before createThread even returns here. The second
  // reference keeps the worker alive until the thread handle has been stored in it.
  retain(session); // for the thread
  retain(session); // held across the creation
  os::Thread *thread = nullptr;
  const bool created = !session->testSwitches.forceCloseThreadFailure &&
                       os::createThread(closeThreadMain, session, &thread) == 0;
  if (created) {
    {
      std::lock_guard lock(worker->lock);
      worker->closeThread = thread;
    }
    release(session);
    return;
  }
  // Without a thread the calling thread does the work, so the count and both references are taken
  // back. The caller's own reference must carry the session from here on.
  counterSub(closeThreads);
  release(session);
  release(session);
  {
    // No close thread will run finishThreadPart, so `closeDone` is set by hand; otherwise
    // closeWorkDone could not become true.
    std::lock_guard lock(worker->lock);
    worker->stopping = true;
    worker->closeDone = true;
  }
  stopWorkers(session);
  // Without `wait` this path requests no console close; destroySession still closes a console it
  // finds open.
  if (wait) {
    retain(session); // a refused post may give the caller's reference back
    requestPseudoConsoleClose(session);
    waitPseudoConsoleClosed(session);
    maybePostSessionClosed(session);
    // With the workers done, session closed may still be the bootstrap
    // thread's to post, right after its spawn outcome; it follows at once,
    // and begin_close returns only after it.
    {
      std::unique_lock lock(worker->lock);
      if (closeWorkDone(*worker))
        worker->wake.wait(lock, [&] { return worker->sessionClosedSent; });
    }
    release(session);
  }
}

// Starts the console close at most once and does not wait for its end; waitPseudoConsoleClosed
// does that. A release in progress in exitWaiterThread is waited out first, so the console is not
// closed while it is being released.
void requestPseudoConsoleClose(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  if (!worker || !os::hasConsole(worker->child))
    return;
  {
    std::unique_lock lock(worker->lock);
    worker->wake.wait(lock, [&] { return worker->consoleState != consoleReleasing; });
    if (worker->consoleState == consoleClosing || worker->consoleState == consoleClosed)
      return;
    worker->consoleState = consoleClosing;
  }
  counterAdd(consoleCloseThreads);
  retain(session);
  os::Thread *thread = nullptr;
  // When no thread can be made, the console is closed on the calling thread, and the close is
  // already complete on return.
  if (os::createThread(pseudoConsoleCloseThread, session, &thread) != 0) {
    counterSub(consoleCloseThreads);
    release(session);
    closeConsoleCounted(worker);
    markPseudoConsoleClosed(session);
    return;
  }
  // The new thread may have ended by now, so the caller must hold a reference of its own for this
  // store.
  std::lock_guard lock(worker->lock);
  worker->consoleCloseThread = thread;
}

void markPseudoConsoleClosed(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  std::lock_guard lock(worker->lock);
  worker->consoleState = consoleClosed;
  worker->consoleClosed = true;
  worker->wake.notify_all();
}

void waitPseudoConsoleClosed(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  if (!worker)
    return;
  std::unique_lock lock(worker->lock);
  // Returns at once when no close is under way, so it must follow requestPseudoConsoleClose to
  // mean that the console is closed.
  worker->wake.wait(lock, [&] {
    return worker->consoleState != consoleClosing || worker->consoleClosed;
  });
}

void maybePostSessionClosed(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  {
    // The test and the claim share one lock, so of several threads finishing together one posts.
    // The lock is dropped before postSessionClosed, which takes it again.
    std::lock_guard lock(worker->lock);
    if (!closeWorkDone(*worker) || !worker->startOutcomePosted || worker->sessionClosedPosted)
      return;
    worker->sessionClosedPosted = true;
  }
  session->state.store(stateClosed);
  postSessionClosed(session);
}

void postSessionClosed(PtySession *session) {
  PtySessionWorker *worker = session->worker.load();
  retain(session); // a refused post may give the caller's reference back
  postKind(session, PTY_EVENT_SESSION_CLOSED);
  {
    std::lock_guard lock(worker->lock);
    worker->sessionClosedSent = true;
    worker->wake.notify_all();
  }
  release(session);
}

void destroySession(PtySession *session) {
  if (PtySessionWorker *worker = session->worker.load()) {
    // The handles are given up, not joined: the last release can run on one of these very threads,
    // which could not wait for its own end.
    for (os::Thread *thread : {worker->readerThread, worker->writerThread,
                               worker->exitWaiterThread, worker->closeThread,
                               worker->consoleCloseThread})
      if (thread)
        os::closeThread(thread);
    os::closeHandles(worker->child);
    if (os::hasConsole(worker->child)) {
      std::unique_lock lock(worker->lock);
      worker->wake.wait(lock, [&] { return worker->consoleState != consoleReleasing; });
      // Both branches unlock first, because waitPseudoConsoleClosed and markPseudoConsoleClosed
      // take the same lock.
      if (worker->consoleState == consoleClosing) {
        lock.unlock();
        waitPseudoConsoleClosed(session);
      } else if (worker->consoleState != consoleClosed) {
        worker->consoleState = consoleClosing;
        lock.unlock();
        closeConsoleCounted(worker);
        markPseudoConsoleClosed(session);
      }
    }
    inputQueueDestroy(&worker->inputQueue);
    os::freeChild(worker->child);
    delete worker;
  }
  delete session;
}

} // namespace ptyrelay

using namespace ptyrelay;

extern "C" {

PTYRELAY_API void pty_session_begin_close(PtySession *session) { requestClose(session, true); }

PTYRELAY_API void pty_session_abandon(PtySession *session) {
  // A handle detached earlier, by a refused post or a previous abandon, has already given its
  // reference back, so a second release must not follow. From here on postGuarded drops the
  // session's events.
  if (!session || !markDetached(session))
    return;
  requestClose(session, false);
  release(session);
}

} // extern "C"
