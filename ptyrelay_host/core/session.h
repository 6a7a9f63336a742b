// Internal state of the portable session core: the handle, the per-session
// worker and the input queue, shared by the start, I/O and close sources.
#pragma once

#include "ptyrelay_host/core/os.h"
#include "ptyrelay_host/ptyrelay.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ptyrelay {

enum SessionState : int32_t { stateStarting = 0, stateRunning = 1, stateClosing = 2, stateClosed = 3 };

enum ConsoleState : int32_t {
  consoleOpen = 0,
  consoleReleased = 1,
  consoleReleasing = 2,
  consoleClosing = 3,
  consoleClosed = 4
};

struct PtyInputChunk {
  PtyInputChunk *next = nullptr;
  unsigned char *bytes = nullptr;
  uint64_t length = 0;
  uint64_t offset = 0; // a chunk is always written whole
  uint64_t token = 0;
  uint64_t inFlightBytes = 0;
};

struct PtyInputQueue {
  std::mutex lock;
  PtyInputChunk *head = nullptr;
  PtyInputChunk *tail = nullptr;
  uint64_t capacity = 0;
  uint64_t queuedBytes = 0;
  uint64_t inFlightBytes = 0;
  bool initialised = false;
};

struct PtySessionWorker {
  std::mutex lock;
  std::condition_variable wake; // one condition for every wait, broadcast
  os::Child *child = nullptr;   // pipe ends, console, process and job
  bool hasReleaseFunction = false;
  int32_t consoleState = consoleOpen;
  uint32_t pid = 0;
  os::Thread *readerThread = nullptr;
  os::Thread *writerThread = nullptr;
  os::Thread *exitWaiterThread = nullptr;
  os::Thread *closeThread = nullptr;
  os::Thread *consoleCloseThread = nullptr;
  bool readerStarted = false, writerStarted = false, exitWaiterStarted = false;
  bool readerDone = false, writerDone = false, exitWaiterDone = false;
  bool closeStarted = false, closeDone = false;
  bool consoleClosed = false;
  bool stopping = false;
  bool killed = false;
  bool writableWanted = false;
  bool discardOutput = false;
  bool outputClosedPosted = false, inputClosedPosted = false, sessionClosedPosted = false;
  // Set once the bootstrap thread has posted spawned or spawn failed; session
  // closed waits for it, so it stays the last event even when a close and the
  // child's output beat the bootstrap thread to its post.
  bool startOutcomePosted = false;
  // Set once the session-closed post has returned; a synchronous close waits
  // for it when another thread took the post.
  bool sessionClosedSent = false;
  PtyInputQueue inputQueue;
};

// The test variables as pty_session_start read them on the caller's thread.
// The library's own threads never read the environment: the application may
// change it at any moment, and getenv is not safe against a concurrent setenv.
struct TestSwitches {
  bool forcePseudoConsoleCloseWorker = false; // PTY_TEST_FORCE_PSEUDO_CONSOLE_CLOSE_WORKER
  bool forceCloseThreadFailure = false;       // PTY_TEST_FORCE_CLOSE_THREAD_FAILURE
  bool delaySpawnedPost = false;              // PTY_TEST_DELAY_SPAWNED_POST
};
// Reads them; only on the thread that calls pty_session_start.
TestSwitches readTestSwitches();

} // namespace ptyrelay

struct PtySession {
  std::atomic<int32_t> refCount{1};
  std::atomic<int32_t> state{ptyrelay::stateStarting};
  std::atomic<int32_t> exited{0};
  std::atomic<int32_t> outputClosed{0};
  std::atomic<int32_t> inputClosed{0};
  std::atomic<int32_t> detached{0};
  int64_t port = 0;
  uint64_t inputQueueCapacity = 0;
  uint64_t outputCreditWindow = 0;
  uint64_t outputCredit = 0; // guarded by the worker's lock
  ptyrelay::TestSwitches testSwitches; // fixed before any thread of the session starts
  std::atomic<ptyrelay::PtySessionWorker *> worker{nullptr};
  void (*destroy)(PtySession *) = nullptr;
};

namespace ptyrelay {

// --- process-wide counters (PtyDebugStats order) ---
enum Counter {
  liveSessions,
  outputReaderThreads,
  inputWriterThreads,
  exitWaiterThreads,
  closeThreads,
  consoleCloseThreads,
  inputChunks,
  queuedInputBytes,
  inFlightInputBytes,
  pseudoConsoleCloses,
  pseudoConsoleReleases,
  consoleCloseThreadRuns,
  counterCount
};
void counterAdd(Counter counter, uint64_t amount = 1);
void counterSub(Counter counter, uint64_t amount = 1);

// --- errors ---
void clearError(PtyError *error);
void fillError(PtyError *error, int32_t domain, int32_t kind, uint64_t code,
               const char *message);
// The fixed records shared by both backends.
inline constexpr uint64_t codeInvalidParameter = 87;
inline constexpr uint64_t codeNotEnoughMemory = 8;
inline constexpr uint64_t codeInvalidHandle = 6;
inline constexpr uint64_t codeOperationAborted = 995;
inline constexpr uint64_t codeBrokenPipe = 109;
void fillInputClosed(PtyError *error);

inline bool sizeValid(const PtySize &size) {
  return size.rows >= 1 && size.rows <= 32767 && size.columns >= 1 && size.columns <= 32767 &&
         size.pixelWidth <= 65535 && size.pixelHeight <= 65535;
}

// --- references ---
void retain(PtySession *session);
// pty_session_release without the export's NULL check name.
void release(PtySession *session);
// Answers true for the one caller that set `detached` first.
bool markDetached(PtySession *session);

// --- guarded posting ---
enum class PostResult { posted, dropped, refused };
bool postingFacilityReady();
// Drops the event when the handle is detached; a refused post detaches the
// handle, starts its close and gives the application's reference back.
PostResult postGuarded(PtySession *session, const PtyEventValue *values, size_t count);
void postKind(PtySession *session, int32_t kind);
void postErrorEvent(PtySession *session, int32_t kind, const PtyError *error);
void postSpawned(PtySession *session, uint32_t pid);
PostResult postOutput(PtySession *session, const void *bytes, size_t length);
void postWriteComplete(PtySession *session, uint64_t token);
void postProcessExit(PtySession *session, int32_t kind, uint32_t value);

// --- shared operations of the start, I/O and close paths ---
void requestClose(PtySession *session, bool wait);
void stopWorkers(PtySession *session);
void requestPseudoConsoleClose(PtySession *session);
void waitPseudoConsoleClosed(PtySession *session);
void markPseudoConsoleClosed(PtySession *session);
void maybePostSessionClosed(PtySession *session);
// Posts session closed (for the thread that took the post) and marks it sent.
void postSessionClosed(PtySession *session);
// Under the worker's lock: the workers, the close and the console are all
// finished, which session closed waits for (besides the spawn outcome).
inline bool closeWorkDone(const PtySessionWorker &worker) {
  return worker.stopping && worker.readerDone && worker.writerDone && worker.exitWaiterDone &&
         worker.closeDone && worker.consoleState == consoleClosed;
}
void closeConsoleCounted(PtySessionWorker *worker);
void destroySession(PtySession *session);

void closeOutputOnce(PtySession *session);
void closeInputOnce(PtySession *session, const PtyError *error);
void reportAsyncError(PtySession *session, const PtyError *error);

// The end of a thread's part of the work: its done flag, its counter, the
// session-closed check, its reference.
void finishThreadPart(PtySession *session, bool PtySessionWorker::*done, Counter counter);

// Worker threads (run with one reference each).
void outputReaderThread(void *session);
void inputWriterThread(void *session);
void exitWaiterThread(void *session);

// Input queue.
void inputQueueInit(PtyInputQueue *queue, uint64_t capacity);
int inputQueuePush(PtyInputQueue *queue, const void *bytes, uint64_t length, uint64_t token);
PtyInputChunk *inputQueuePop(PtyInputQueue *queue);
void inputChunkFree(PtyInputQueue *queue, PtyInputChunk *chunk);
uint64_t inputQueuePendingBytes(PtyInputQueue *queue);
uint64_t inputQueueQueuedBytes(PtyInputQueue *queue);
void inputQueueDestroy(PtyInputQueue *queue);

} // namespace ptyrelay
