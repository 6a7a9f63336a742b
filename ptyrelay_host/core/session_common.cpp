// Counters, error records, references and guarded posting of the core.
#include "ptyrelay_host/core/session.h"

#include <cstdlib>
#include <cstring>
#include <new>

static_assert(sizeof(void *) == 8, "the records are laid out for 64-bit pointers");
static_assert(sizeof(PtySize) == 16);
static_assert(offsetof(PtySize, rows) == 0 && offsetof(PtySize, columns) == 4 &&
              offsetof(PtySize, pixelWidth) == 8 && offsetof(PtySize, pixelHeight) == 12);
// The 16-byte PtySize at 48 puts `inputQueueCapacity` at 64; two 8-byte fields later `port` sits
// at 80 and the record ends at 88, the size the C check asserts too.
static_assert(sizeof(PtySpawnOptions) == 88);
static_assert(offsetof(PtySpawnOptions, executable) == 0 && offsetof(PtySpawnOptions, argv) == 8 &&
              offsetof(PtySpawnOptions, argc) == 16 && offsetof(PtySpawnOptions, env) == 24 &&
              offsetof(PtySpawnOptions, envc) == 32 &&
              offsetof(PtySpawnOptions, workingDirectory) == 40 &&
              offsetof(PtySpawnOptions, size) == 48 &&
              offsetof(PtySpawnOptions, inputQueueCapacity) == 64 &&
              offsetof(PtySpawnOptions, outputCreditWindow) == 72 &&
              offsetof(PtySpawnOptions, port) == 80);
static_assert(sizeof(PtyError) == 272);
static_assert(offsetof(PtyError, domain) == 0 && offsetof(PtyError, kind) == 4 &&
              offsetof(PtyError, code) == 8 && offsetof(PtyError, message) == 16);
// Twelve 8-byte counters make 96 bytes, the last of them at 11 * 8 = 88.
static_assert(sizeof(PtyDebugStats) == 96);
static_assert(offsetof(PtyDebugStats, consoleCloseThreadRuns) == 88);

namespace ptyrelay {
namespace {

// Shared by all sessions of the process and indexed by Counter.
std::atomic<uint64_t> counters[counterCount];

// Each successful init publishes a new copy; copies are never freed, so a
// thread that read the pointer may keep using it.
std::atomic<const PtyEventPosting *> facility{nullptr};

PtyEventValue int32Value(int32_t value) {
  PtyEventValue v{};
  v.type = PTY_VALUE_INT32;
  v.integer = value;
  return v;
}

PtyEventValue int64Value(int64_t value) {
  PtyEventValue v{};
  v.type = PTY_VALUE_INT64;
  v.integer = value;
  return v;
}

// Several threads can be refused at once; markDetached lets one of them close the session and give
// the reference back. A caller that uses the session after a post therefore needs a reference of
// its own.
void onRefusedPost(PtySession *session) {
  if (!markDetached(session))
    return;
  requestClose(session, false);
  release(session);
}

} // namespace

void counterAdd(Counter counter, uint64_t amount) { counters[counter].fetch_add(amount); }
// The counters are unsigned, so each subtraction needs an earlier matching add, or the value wraps
// to a huge number.
void counterSub(Counter counter, uint64_t amount) { counters[counter].fetch_sub(amount); }

// The whole message array is zeroed, not just its first byte, so a caller's uninitialised record
// holds no leftover bytes.
void clearError(PtyError *error) {
  if (!error)
    return;
  error->domain = 0;
  error->kind = 0;
  error->code = 0;
  std::memset(error->message, 0, sizeof error->message);
}

void fillError(PtyError *error, int32_t domain, int32_t kind, uint64_t code,
               const char *message) {
  if (!error)
    return;
  // Clearing first also supplies the terminating zero for the copy below. `message` must not point
  // into `error` itself, since it would be wiped here.
  clearError(error);
  error->domain = domain;
  error->kind = kind;
  error->code = code;
  if (message) {
    // One byte is kept back for the terminator. The record has at most 256 bytes after its 16-byte
    // head, so a 300-byte text keeps at most 255.
    const size_t length = strnlen(message, sizeof error->message - 1);
    std::memcpy(error->message, message, length);
  }
}

// The domain is win32 with code 109 on every platform, so a receiver gets the same record
// whichever backend is built.
void fillInputClosed(PtyError *error) {
  fillError(error, PTY_ERROR_DOMAIN_WIN32, PTY_ERROR_CLOSED, codeBrokenPipe, "PTY input closed");
}

// True when the test variable is set, not empty and does not start with "0".
static bool testFlagSet(const char *name) {
  const char *value = std::getenv(name);
  // The text is not parsed further: "01" counts as off, while "1" and even "false" count as on.
  return value && value[0] != '\0' && value[0] != '0';
}

TestSwitches readTestSwitches() {
  TestSwitches switches;
  switches.forcePseudoConsoleCloseWorker = testFlagSet("PTY_TEST_FORCE_PSEUDO_CONSOLE_CLOSE_WORKER");
  switches.forceCloseThreadFailure = testFlagSet("PTY_TEST_FORCE_CLOSE_THREAD_FAILURE");
  switches.delaySpawnedPost = testFlagSet("PTY_TEST_DELAY_SPAWNED_POST");
  return switches;
}

// The caller must already hold a reference; a count that has reached zero cannot be revived.
void retain(PtySession *session) { session->refCount.fetch_add(1); }

void release(PtySession *session) {
  if (!session)
    return;
  // fetch_sub answers the count before the subtraction, so 1 marks the last reference. A session
  // whose `destroy` is not set is deleted alone, without touching a worker.
  if (session->refCount.fetch_sub(1) != 1)
    return;
  counterSub(liveSessions);
  if (session->destroy)
    session->destroy(session);
  else
    delete session;
}

// The exchange sets the flag and answers its old value in one step, so two racing callers cannot
// both see 0.
bool markDetached(PtySession *session) { return session->detached.exchange(1) == 0; }

bool postingFacilityReady() { return facility.load() != nullptr; }

PostResult postGuarded(PtySession *session, const PtyEventValue *values, size_t count) {
  if (!session || session->detached.load())
    return PostResult::dropped;
  const PtyEventPosting *posting = facility.load();
  // A missing posting facility counts as a refusal, just like a post that answers false. The
  // detached test and the post are separate steps, so an event already past the test can still go
  // out after a detach.
  if (posting && posting->post(posting->context, session->port, values, count))
    return PostResult::posted;
  onRefusedPost(session);
  return PostResult::refused;
}

void postKind(PtySession *session, int32_t kind) {
  const PtyEventValue values[] = {int32Value(kind)};
  postGuarded(session, values, 1);
}

void postErrorEvent(PtySession *session, int32_t kind, const PtyError *error) {
  // With no error given, the event still carries all five values, with zeros and an empty text.
  PtyError empty;
  clearError(&empty);
  if (!error)
    error = &empty;
  PtyEventValue text{};
  text.type = PTY_VALUE_TEXT;
  text.data = error->message;
  // The text points into the error record, which must live until the post returns; its length
  // leaves the terminating zero out.
  text.length = strnlen(error->message, sizeof error->message);
  const PtyEventValue values[] = {int32Value(kind), int32Value(error->domain),
                                  int32Value(error->kind),
                                  int64Value(static_cast<int64_t>(error->code)), text};
  postGuarded(session, values, 5);
}

void postSpawned(PtySession *session, uint32_t pid) {
  // The pid is widened from unsigned, so 3000000000 stays positive.
  const PtyEventValue values[] = {int32Value(PTY_EVENT_SPAWNED), int64Value(pid), int64Value(24)};
  postGuarded(session, values, 3);
}

// The pointer is passed on without a copy here, and outputReaderThread fills the same buffer again
// in its next round.
PostResult postOutput(PtySession *session, const void *bytes, size_t length) {
  PtyEventValue data{};
  data.type = PTY_VALUE_BYTES;
  data.data = bytes;
  data.length = length;
  const PtyEventValue values[] = {int32Value(PTY_EVENT_OUTPUT), data};
  return postGuarded(session, values, 2);
}

void postWriteComplete(PtySession *session, uint64_t token) {
  // The cast keeps the token's bits: the largest 64-bit token is sent as -1, and casting back
  // restores it.
  const PtyEventValue values[] = {int32Value(PTY_EVENT_WRITE_COMPLETE),
                                  int64Value(static_cast<int64_t>(token))};
  postGuarded(session, values, 2);
}

void postProcessExit(PtySession *session, int32_t kind, uint32_t value) {
  // The value is widened from unsigned, so 4294967295 is sent as that number and not as -1.
  const PtyEventValue values[] = {int32Value(PTY_EVENT_PROCESS_EXIT), int32Value(kind),
                                  int64Value(value)};
  postGuarded(session, values, 3);
}

namespace os {
void countPseudoConsoleClose() { counterAdd(pseudoConsoleCloses); }
void fillError(PtyError *error, int32_t domain, int32_t kind, uint64_t code,
               const char *message) {
  // The qualified name is needed: a plain fillError would find this function again and recurse
  // without end.
  ptyrelay::fillError(error, domain, kind, code, message);
}
} // namespace os

} // namespace ptyrelay

using namespace ptyrelay;

extern "C" {

PTYRELAY_API intptr_t pty_init_event_posting(const PtyEventPosting *posting) {
  // A larger `structSize` is accepted, but only the fields known here are copied, and the copy's
  // size is set to match. Answers 1 for an unusable record, 2 when memory runs out and 0
  // otherwise.
  if (!posting || posting->version != PTY_EVENT_POSTING_VERSION ||
      posting->structSize < sizeof(PtyEventPosting) || !posting->post)
    return 1;
  // Repeating the current registration allocates nothing, which matters because copies are kept
  // for good.
  const PtyEventPosting *current = facility.load();
  if (current && current->post == posting->post && current->context == posting->context)
    return 0;
  auto *copy = new (std::nothrow) PtyEventPosting(*posting);
  if (!copy)
    return 2;
  copy->structSize = sizeof(PtyEventPosting);
  // The copy is complete before it is published, so a concurrent post sees either the old record
  // or the whole new one.
  facility.store(copy);
  return 0;
}

PTYRELAY_API void pty_debug_get_stats(PtyDebugStats *stats) {
  if (!stats)
    return;
  std::memset(stats, 0, sizeof *stats);
  // Must stay in the order of Counter, since the loop pairs both by index; a new counter needs its
  // field at the same place.
  static constexpr uint64_t PtyDebugStats::*fields[counterCount] = {
      &PtyDebugStats::liveSessions,        &PtyDebugStats::outputReaderThreads,
      &PtyDebugStats::inputWriterThreads,  &PtyDebugStats::exitWaiterThreads,
      &PtyDebugStats::closeThreads,        &PtyDebugStats::consoleCloseThreads,
      &PtyDebugStats::inputChunks,         &PtyDebugStats::queuedInputBytes,
      &PtyDebugStats::inFlightInputBytes,  &PtyDebugStats::pseudoConsoleCloses,
      &PtyDebugStats::pseudoConsoleReleases, &PtyDebugStats::consoleCloseThreadRuns};
  // Each counter is loaded on its own, so the numbers need not belong to one single moment while
  // sessions run.
  for (int i = 0; i < counterCount; ++i)
    stats->*fields[i] = counters[i].load();
}

PTYRELAY_API void pty_session_release(PtySession *session) { release(session); }

} // extern "C"
