/* Public C interface of the pseudo-terminal session library.
 *
 * Every export is called on the client's UI thread; the library's own threads
 * report back by posting event messages (arrays of typed values) to the port
 * number given in PtySpawnOptions, through the posting facility the client
 * hands over once with pty_init_event_posting. */
#ifndef PTYRELAY_H
#define PTYRELAY_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(PTYRELAY_BUILDING)
#define PTYRELAY_API __declspec(dllexport)
#else
#define PTYRELAY_API __declspec(dllimport)
#endif
#else
#define PTYRELAY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Console size; rows and columns 1..32767, pixel fields 0..65535. */
typedef struct PtySize {
  int32_t rows;
  int32_t columns;
  uint32_t pixelWidth;
  uint32_t pixelHeight;
} PtySize;

/* Read once by pty_session_start, which copies everything it keeps. */
typedef struct PtySpawnOptions {
  const char *executable;      /* UTF-8, required, not empty */
  const char *const *argv;     /* arguments after the program, NULL-terminated */
  int32_t argc;
  const char *const *env;      /* complete environment, "NAME=value" entries */
  int32_t envc;                /* 0 gives the child an empty environment */
  const char *workingDirectory; /* NULL or "" means the library's own folder */
  PtySize size;
  uint64_t inputQueueCapacity; /* bytes queued plus in flight; not 0 */
  uint64_t outputCreditWindow; /* bytes posted before acknowledgement; not 0 */
  int64_t port;                /* event sink of this session */
} PtySpawnOptions;

enum {
  PTY_ERROR_DOMAIN_POSIX = 1,
  PTY_ERROR_DOMAIN_WIN32 = 2,
  PTY_ERROR_DOMAIN_HRESULT = 3,
  PTY_ERROR_DOMAIN_INTERNAL = 4
};

enum {
  PTY_ERROR_INVALID_ARGUMENT = 1,
  PTY_ERROR_NOT_FOUND = 2,
  PTY_ERROR_PERMISSION_DENIED = 3,
  PTY_ERROR_SPAWN_FAILED = 4,
  PTY_ERROR_WORKING_DIRECTORY_FAILED = 5,
  PTY_ERROR_IO = 6,
  PTY_ERROR_CLOSED = 7,
  PTY_ERROR_UNSUPPORTED = 8,
  PTY_ERROR_OUT_OF_MEMORY = 9,
  PTY_ERROR_INTERNAL = 10
};

#define PTY_ERROR_MESSAGE_SIZE 256

/* Cleared on entry by every export that takes one, filled on failure. */
typedef struct PtyError {
  int32_t domain;
  int32_t kind;
  uint64_t code;
  char message[PTY_ERROR_MESSAGE_SIZE]; /* NUL-terminated, cut to 255 bytes */
} PtyError;

/* Process-wide counters, for tests and diagnostics. */
typedef struct PtyDebugStats {
  uint64_t liveSessions;
  uint64_t outputReaderThreads;
  uint64_t inputWriterThreads;
  uint64_t exitWaiterThreads;
  uint64_t closeThreads;
  uint64_t consoleCloseThreads;
  uint64_t inputChunks;
  uint64_t queuedInputBytes;
  uint64_t inFlightInputBytes;
  uint64_t pseudoConsoleCloses;
  uint64_t pseudoConsoleReleases;
  uint64_t consoleCloseThreadRuns;
} PtyDebugStats;

/* Results of pty_session_try_write. */
enum {
  PTY_WRITE_ACCEPTED = 0,
  PTY_WRITE_BACKPRESSURED = 1,
  PTY_WRITE_CLOSED = 2,
  PTY_WRITE_ERROR = 3
};

/* Element 0 of every event message. */
enum {
  PTY_EVENT_SPAWNED = 1,        /* pid (int64), capabilities (int64, 24) */
  PTY_EVENT_SPAWN_FAILED = 2,   /* domain, kind (int32), code (int64), message */
  PTY_EVENT_OUTPUT = 3,         /* bytes (1..65536) */
  PTY_EVENT_OUTPUT_CLOSED = 4,
  PTY_EVENT_WRITE_COMPLETE = 5, /* token (int64) */
  PTY_EVENT_WRITABLE = 6,
  PTY_EVENT_INPUT_CLOSED = 7,   /* as spawn failed */
  PTY_EVENT_PROCESS_EXIT = 8,   /* exit kind (int32: 0 code, 1 signal), value (int64) */
  PTY_EVENT_ASYNC_ERROR = 9,    /* as spawn failed */
  PTY_EVENT_SESSION_CLOSED = 10 /* always the last event of a session */
};

/* The posting facility. An event is an array of typed values; the facility
 * copies what it keeps (byte buffers and texts are valid only during the
 * call). */
enum {
  PTY_VALUE_INT32 = 1,
  PTY_VALUE_INT64 = 2,
  PTY_VALUE_BYTES = 3,
  PTY_VALUE_TEXT = 4 /* UTF-8, `length` bytes, not NUL-terminated */
};

typedef struct PtyEventValue {
  int32_t type;
  int32_t reserved;
  int64_t integer;  /* PTY_VALUE_INT32, PTY_VALUE_INT64 */
  const void *data; /* PTY_VALUE_BYTES, PTY_VALUE_TEXT */
  uint64_t length;
} PtyEventValue;

/* Posts one message to `port`; answers non-zero when it was accepted and 0
 * when it was refused (the receiver is gone). Called from any thread. */
typedef int32_t (*PtyPostEventFn)(void *context, int64_t port,
                                  const PtyEventValue *values, size_t count);

#define PTY_EVENT_POSTING_VERSION 1

typedef struct PtyEventPosting {
  uint32_t version;    /* PTY_EVENT_POSTING_VERSION */
  uint32_t structSize; /* sizeof(PtyEventPosting) */
  void *context;       /* passed back to post */
  PtyPostEventFn post;
} PtyEventPosting;

/* The session handle; opaque, only passed back. */
typedef struct PtySession PtySession;

/* Hands the library its posting facility (copied); 0 on success, non-zero
 * for a missing, unknown-version or incomplete facility. */
PTYRELAY_API intptr_t pty_init_event_posting(const PtyEventPosting *posting);

PTYRELAY_API void pty_debug_get_stats(PtyDebugStats *stats);
PTYRELAY_API void pty_session_abandon(PtySession *session);
PTYRELAY_API void pty_session_ack_output(PtySession *session, uint64_t count);
PTYRELAY_API void pty_session_begin_close(PtySession *session);
PTYRELAY_API void pty_session_discard_output(PtySession *session);
PTYRELAY_API int32_t pty_session_kill(PtySession *session, PtyError *error);
PTYRELAY_API int64_t pty_session_pid(PtySession *session);
PTYRELAY_API void pty_session_release(PtySession *session);
PTYRELAY_API int32_t pty_session_resize(PtySession *session, PtySize size,
                                        PtyError *error);
/* Windows: always 0, "unsupported". POSIX: delivers `signalNumber` to the
 * terminal's foreground process group and answers 1. `reserved` is ignored. */
PTYRELAY_API int32_t pty_session_send_signal(PtySession *session,
                                             int32_t signalNumber, int64_t reserved,
                                             PtyError *error);
PTYRELAY_API int32_t pty_session_start(const PtySpawnOptions *options,
                                       PtySession **session, PtyError *error);
PTYRELAY_API int32_t pty_session_try_write(PtySession *session, uint64_t token,
                                           const void *bytes, uint64_t length,
                                           PtyError *error);

#ifdef __cplusplus
}
#endif

#endif /* PTYRELAY_H */
