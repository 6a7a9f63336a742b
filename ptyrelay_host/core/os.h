// The small operating-system interface under the portable session core. One
// backend is compiled per platform: posix/ (a pty, a process group, a "go"
// pipe) or win32/ (a pseudo console, a job object, a suspended process).
#pragma once

#include "ptyrelay_host/ptyrelay.h"

#include <cstddef>
#include <cstdint>

namespace ptyrelay::os {

// The PtyError domain of this system's error numbers (posix or win32).
int32_t errorDomain();

// --- threads ---------------------------------------------------------------

struct Thread;
using ThreadMain = void (*)(void *argument);

// Starts `main(argument)` on a new thread; answers 0 and stores the thread, or
// the operating system's error number (out stays NULL).
uint64_t createThread(ThreadMain main, void *argument, Thread **out);
// Waits without limit for the thread to end.
void joinThread(Thread *thread);
// Gives the handle up; a thread still running goes on detached.
void closeThread(Thread *thread);

// --- one child and its terminal -------------------------------------------

// Owns the child process (suspended until resumed), its kill group (job or
// process group), the library's input write end and output read end, and the
// console. Closing each part is separate because the core closes them at
// different moments.
struct Child;

// The program search list of the library's environment (PATH on POSIX),
// read by pty_session_start on the caller's thread; NULL where none is set or
// the system searches by itself.
const char *searchPathVariable();

// Creates the terminal and the suspended child from the options (a private
// copy whose strings are all valid), finding a bare program name on
// `searchPath` (a copy of searchPathVariable, may be NULL). Fills `error` on
// failure; a console made before the failure is closed (and counted) by the
// clean-up.
bool spawn(const PtySpawnOptions &options, const char *searchPath, Child **out, PtyError *error);

uint32_t pid(const Child *child);
bool hasJob(const Child *child);
bool hasConsole(const Child *child);

// Lets the suspended child run. Fills `error` when it cannot run (on POSIX
// this includes a failed execve reported by the child).
bool resume(Child *child, PtyError *error);
// Resumes (when still suspended) and gives up the main thread of a child that
// was already terminated, only so that it finishes dying.
void resumeTerminated(Child *child);

// Ends every process of the kill group with exit code 1.
bool terminateJob(Child *child, PtyError *error);
void terminateProcess(Child *child);
// True when the child has ended (a zero-time wait).
bool processSignalled(Child *child);
// Waits without limit for the child to end (only where no exit waiter runs).
void waitProcess(Child *child);

enum class WaitResult { exited, failed };
// Blocks until the child ended; `error` on failure.
WaitResult waitExit(Child *child, PtyError *error);
// After waitExit: the exit (kind 0 code, 1 signal) or a failure.
bool readExit(Child *child, int32_t *kind, uint32_t *value, PtyError *error);

enum class ReadResult { data, end, failed };
// Blocking read of up to `size` bytes of output; `end` is the normal end of
// output that needs no report.
ReadResult readOutput(Child *child, void *buffer, size_t size, size_t *got,
                      PtyError *error);
// Copies up to `size` bytes of output that is ready now, without blocking;
// answers 0 when nothing more is ready (always, where the system cannot tell).
// The end of output or a failure also answers 0: the next readOutput reports
// it.
size_t readReadyOutput(Child *child, void *buffer, size_t size);
// Blocking write; answers false with `error` on failure (also for a write
// that wrote nothing).
bool writeInput(Child *child, const void *bytes, size_t size, size_t *written,
                PtyError *error);
enum class Direction { output, input };
// Makes the blocking read or write of `thread` return promptly.
void cancelIo(Child *child, Direction direction, Thread *thread);

// The release function of the console, when the system has one.
bool hasReleaseFunction(const Child *child);
bool releaseConsole(Child *child);
// Closes the console (the core counts it).
void closeConsole(Child *child);
bool resizeConsole(Child *child, PtySize size, PtyError *error);

// False on systems without signals; then send_signal answers "unsupported".
bool signalsSupported();
bool signalForeground(Child *child, int32_t signalNumber, PtyError *error);

// Closes the main-thread handle or "go" pipe left after resume.
void closeMainThread(Child *child);
// Closes the pipe ends, the process and the job (ending what still runs).
void closeHandles(Child *child);
// Frees what is left after closeHandles and the console close.
void freeChild(Child *child);

// --- provided by the core to the backends ----------------------------------

// Counts one console close; called just before every call that closes one.
void countPseudoConsoleClose();
void fillError(PtyError *error, int32_t domain, int32_t kind, uint64_t code,
               const char *message);

} // namespace ptyrelay::os
