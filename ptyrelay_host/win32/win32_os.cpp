// Win32 backend: the child runs suspended inside a pseudo console, in a job
// object that kills everything it started when its last handle closes; the
// library keeps the input pipe's write end and the output pipe's read end,
// and cancels blocked pipe I/O with CancelSynchronousIo.
#include "ptyrelay_host/core/os.h"
#include "ptyrelay_host/core/text.h"

#include <windows.h>

#include <cstdlib>
#include <new>
#include <string>

namespace ptyrelay::os {

struct Thread {
  HANDLE handle = nullptr;
};

using ReleasePseudoConsoleFunction = HRESULT(WINAPI *)(HPCON);

// Filled by spawn only once every step has succeeded. The pipe ends, process, thread and job are
// closed by closeHandles; the console has its own close in closeConsole, and freeChild releases
// only the memory.
struct Child {
  HANDLE inputWrite = nullptr;
  HANDLE outputRead = nullptr;
  HPCON console = nullptr;
  bool consoleMade = false;
  HANDLE process = nullptr;
  HANDLE mainThread = nullptr;
  HANDLE job = nullptr;
  DWORD pid = 0;
  ReleasePseudoConsoleFunction release = nullptr;
};

namespace {

struct ThreadStart {
  ThreadMain main;
  void *argument;
};

// Owns the heap-allocated start block: it is copied and freed before main runs, so a long-lived
// thread does not hold on to it.
DWORD WINAPI threadTrampoline(LPVOID raw) {
  const ThreadStart start = *static_cast<ThreadStart *>(raw);
  delete static_cast<ThreadStart *>(raw);
  start.main(start.argument);
  return 0;
}

// Nulls the caller's variable, so closing twice does nothing and later null tests see the handle
// as gone.
void closeHandle(HANDLE &handle) {
  if (handle)
    CloseHandle(handle);
  handle = nullptr;
}

void fillWin32(PtyError *error, int kind, DWORD number, const char *message) {
  fillError(error, PTY_ERROR_DOMAIN_WIN32, kind, number, message);
}

// Sign-extends through int32_t, so a failure keeps its negative value in 64 bits: 0x80070057
// becomes 0xFFFFFFFF80070057.
uint64_t hresultCode(HRESULT result) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(result)));
}

int kindForCreateProcess(DWORD number) {
  if (number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND)
    return PTY_ERROR_NOT_FOUND;
  if (number == ERROR_ACCESS_DENIED)
    return PTY_ERROR_PERMISSION_DENIED;
  return PTY_ERROR_SPAWN_FAILED;
}

// X is the width and Y the height, the reverse of PtySize's field order: 24 rows by 80 columns
// gives X = 80, Y = 24. Sizes up to 32767 fit a SHORT; the pixel fields are not used.
COORD coordOf(const PtySize &size) {
  COORD coord;
  coord.X = static_cast<SHORT>(size.columns);
  coord.Y = static_cast<SHORT>(size.rows);
  return coord;
}

// Gives a writable view of the string's own buffer, valid only while the string lives and is not
// resized. The assertion below keeps the two character types the same width.
wchar_t *wide(std::u16string &text) { return reinterpret_cast<wchar_t *>(text.data()); }

static_assert(sizeof(wchar_t) == sizeof(char16_t));

} // namespace

int32_t errorDomain() { return PTY_ERROR_DOMAIN_WIN32; }

// Answers 0 with *out set, or a Win32 error code with *out null. The start block belongs to the
// new thread once CreateThread succeeds, and is freed here only when it fails.
uint64_t createThread(ThreadMain main, void *argument, Thread **out) {
  *out = nullptr;
  auto *start = new (std::nothrow) ThreadStart{main, argument};
  auto *thread = new (std::nothrow) Thread;
  if (!start || !thread) {
    delete start;
    delete thread;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  thread->handle = CreateThread(nullptr, 0, threadTrampoline, start, 0, nullptr);
  if (!thread->handle) {
    // Read before the deletes, which could overwrite the thread's last-error value.
    const DWORD failure = GetLastError();
    delete start;
    delete thread;
    // A failure must not come back as 0, which callers take as success.
    return failure ? failure : ERROR_NOT_ENOUGH_MEMORY;
  }
  *out = thread;
  return 0;
}

// Waiting does not use up the handle, so joining an ended thread again returns at once. No joined
// flag is needed.
void joinThread(Thread *thread) { WaitForSingleObject(thread->handle, INFINITE); }

// Closing the handle does not stop the thread; one that was not joined simply runs on detached.
void closeThread(Thread *thread) {
  CloseHandle(thread->handle);
  delete thread;
}

// CreateProcessW searches the process's PATH itself, under the system's own lock.
const char *searchPathVariable() { return nullptr; }

// Builds everything in locals that start out null, so the cleanup at the end can handle a failure
// at any step. On success the handles move into a Child and that cleanup is skipped; on failure
// *out stays null and error is filled.
bool spawn(const PtySpawnOptions &options, const char *, Child **out, PtyError *error) {
  *out = nullptr;
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  HPCON console = nullptr;
  HANDLE job = nullptr;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
  bool attributesInitialised = false;
  std::u16string commandLine, environment, workingDirectory;
  PROCESS_INFORMATION process{};

  const bool made = [&]() -> bool {
    if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0) ||
        !CreatePipe(&outputRead, &outputWrite, nullptr, 0)) {
      fillWin32(error, PTY_ERROR_IO, GetLastError(), "creating ConPTY pipes failed");
      return false;
    }
    const HRESULT created = CreatePseudoConsole(coordOf(options.size), inputRead, outputWrite, 0, &console);
    if (FAILED(created)) {
      console = nullptr;
      fillError(error, PTY_ERROR_DOMAIN_HRESULT, PTY_ERROR_SPAWN_FAILED, hresultCode(created),
                "creating ConPTY failed");
      return false;
    }
    job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
      fillWin32(error, PTY_ERROR_SPAWN_FAILED, GetLastError(), "creating process Job Object failed");
      return false;
    }
    // The limit is set before any process joins, so from then on closing the last job handle ends
    // all processes in the job.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      fillWin32(error, PTY_ERROR_SPAWN_FAILED, GetLastError(),
                "configuring process Job Object failed");
      return false;
    }
    // The pseudo console works on its own duplicates of these two ends. If outputWrite stayed open
    // here, a read on outputRead would never see the pipe break.
    closeHandle(inputRead);
    closeHandle(outputWrite);

    SIZE_T attributesSize = 0;
    // This first call is expected to fail: it only reports the size needed for one attribute, so
    // its result is ignored.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributesSize);
    attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(attributesSize));
    if (!attributes) {
      fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, 8,
                "allocating ConPTY process attributes failed");
      return false;
    }
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributesSize)) {
      fillWin32(error, PTY_ERROR_SPAWN_FAILED, GetLastError(),
                "initializing ConPTY process attributes failed");
      return false;
    }
    // Tells the cleanup that the list may be passed to DeleteProcThreadAttributeList; memory that
    // was merely allocated may only be freed.
    attributesInitialised = true;
    // The attribute value is the console handle itself, not a pointer to it.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console,
                                   sizeof console, nullptr, nullptr)) {
      fillWin32(error, PTY_ERROR_SPAWN_FAILED, GetLastError(),
                "configuring ConPTY process attributes failed");
      return false;
    }

    const auto line = buildCommandLine(options.executable, options.argv, options.argc);
    const auto block = buildEnvironmentBlock(options.env, options.envc);
    const bool hasFolder = options.workingDirectory && options.workingDirectory[0];
    // Without a folder this yields an engaged optional holding an empty string, so the check below
    // fails only for a real conversion error.
    const auto folder = hasFolder ? utf8ToUtf16(options.workingDirectory) : std::u16string();
    if (!line || !block || !folder) {
      fillWin32(error, PTY_ERROR_OUT_OF_MEMORY, 8, "building Windows process arguments failed");
      return false;
    }
    // CreateProcessW may write into the command line buffer, so it is given a mutable copy rather
    // than the const result.
    commandLine = *line;
    environment = *block;
    workingDirectory = *folder;
    if (hasFolder) {
      const DWORD found = GetFileAttributesW(wide(workingDirectory));
      if (found == INVALID_FILE_ATTRIBUTES) {
        fillWin32(error, PTY_ERROR_WORKING_DIRECTORY_FAILED, GetLastError(),
                  "checking Windows working directory failed");
        return false;
      }
      if (!(found & FILE_ATTRIBUTE_DIRECTORY)) {
        fillWin32(error, PTY_ERROR_WORKING_DIRECTORY_FAILED, ERROR_DIRECTORY,
                  "Windows working directory is not a directory");
        return false;
      }
    }

    STARTUPINFOEXW startup{};
    // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires; the smaller
    // STARTUPINFO size would not cover the attribute list.
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    // With no application name, the system takes the program from the first quoted token of the
    // command line. The process starts suspended so that it is in the job before it runs any code;
    // otherwise it could start children outside the job.
    if (!CreateProcessW(nullptr, wide(commandLine), nullptr, nullptr, FALSE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                        wide(environment), hasFolder ? wide(workingDirectory) : nullptr,
                        &startup.StartupInfo, &process)) {
      const DWORD failure = GetLastError();
      fillWin32(error, kindForCreateProcess(failure), failure, "creating ConPTY process failed");
      return false;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
      fillWin32(error, PTY_ERROR_SPAWN_FAILED, GetLastError(),
                "assigning process to Job Object failed");
      // The process is not in the job, so closing the job would leave it suspended forever. It is
      // ended and waited for here.
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      closeHandle(process.hThread);
      closeHandle(process.hProcess);
      return false;
    }
    return true;
  }();

  if (attributesInitialised)
    DeleteProcThreadAttributeList(attributes);
  std::free(attributes);
  Child *child = made ? new (std::nothrow) Child : nullptr;
  if (made && !child) {
    fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_OUT_OF_MEMORY, 8,
              "allocating Windows PTY session failed");
    // By now the process is in the job, so ending the job ends it too. The remaining handles fall
    // through to the shared cleanup below.
    TerminateJobObject(job, 1);
    closeHandle(process.hThread);
    closeHandle(process.hProcess);
  }
  if (child) {
    child->inputWrite = inputWrite;
    child->outputRead = outputRead;
    child->console = console;
    child->consoleMade = true;
    child->process = process.hProcess;
    child->mainThread = process.hThread;
    child->job = job;
    child->pid = process.dwProcessId;
    // Looked up at run time because not every Windows version exports it; the pointer stays null
    // there and hasReleaseFunction answers false. The module handle adds no reference, so nothing
    // has to be freed.
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
      child->release = reinterpret_cast<ReleasePseudoConsoleFunction>(
          reinterpret_cast<void *>(GetProcAddress(kernel, "ReleasePseudoConsole")));
    *out = child;
    return true;
  }
  closeHandle(job);
  if (console) {
    // This path counts its own close, since closeConsole does not touch the counter.
    countPseudoConsoleClose();
    ClosePseudoConsole(console);
  }
  closeHandle(inputRead);
  closeHandle(inputWrite);
  closeHandle(outputRead);
  closeHandle(outputWrite);
  return false;
}

uint32_t pid(const Child *child) { return child->pid; }
bool hasJob(const Child *child) { return child->job != nullptr; }
bool hasConsole(const Child *child) { return child->consoleMade; }

// ResumeThread answers the previous suspend count, 1 after spawn, and -1 only on failure. The
// thread handle stays open until closeMainThread or closeHandles.
bool resume(Child *child, PtyError *error) {
  if (ResumeThread(child->mainThread) == static_cast<DWORD>(-1)) {
    fillWin32(error, PTY_ERROR_SPAWN_FAILED, GetLastError(), "resuming ConPTY process failed");
    return false;
  }
  return true;
}

// The result is ignored and the handle dropped at once, so a repeated call finds null and does
// nothing.
void resumeTerminated(Child *child) {
  if (child->mainThread)
    ResumeThread(child->mainThread);
  closeHandle(child->mainThread);
}

// Every process in the job ends with exit code 1, so readExit reports a killed program as kind 0,
// value 1, not as a signal.
bool terminateJob(Child *child, PtyError *error) {
  if (!child->job || !TerminateJobObject(child->job, 1)) {
    fillWin32(error, PTY_ERROR_IO, GetLastError(), "terminating PTY Job Object failed");
    return false;
  }
  return true;
}

void terminateProcess(Child *child) {
  if (child->process)
    TerminateProcess(child->process, 1);
}

// A zero timeout makes this a poll. The process handle stays signalled after exit, so this,
// waitProcess and waitExit can each observe the same exit in any order.
bool processSignalled(Child *child) {
  return child->process && WaitForSingleObject(child->process, 0) == WAIT_OBJECT_0;
}

void waitProcess(Child *child) {
  if (child->process)
    WaitForSingleObject(child->process, INFINITE);
}

WaitResult waitExit(Child *child, PtyError *error) {
  const DWORD result = WaitForSingleObject(child->process, INFINITE);
  if (result == WAIT_OBJECT_0)
    return WaitResult::exited;
  // Only WAIT_FAILED sets the last error; any other status gets a fixed code instead of a stale
  // one.
  if (result == WAIT_FAILED)
    fillWin32(error, PTY_ERROR_IO, GetLastError(), "waiting for ConPTY process failed");
  else
    fillWin32(error, PTY_ERROR_IO, ERROR_INVALID_DATA,
              "waiting for ConPTY process returned an invalid status");
  return WaitResult::failed;
}

// Call it after the process has ended: for a running one GetExitCodeProcess succeeds with
// STILL_ACTIVE (259), which would pass for a real code. The kind is always 0 here.
bool readExit(Child *child, int32_t *kind, uint32_t *value, PtyError *error) {
  DWORD code = 1;
  if (!GetExitCodeProcess(child->process, &code)) {
    fillWin32(error, PTY_ERROR_IO, GetLastError(), "reading ConPTY process exit failed");
    return false;
  }
  *kind = 0;
  *value = code;
  return true;
}

// Blocks until data arrives. A broken pipe or a cancelIo also comes back as failed, told apart
// only by the code in error, such as ERROR_BROKEN_PIPE or ERROR_OPERATION_ABORTED.
ReadResult readOutput(Child *child, void *buffer, size_t size, size_t *got, PtyError *error) {
  DWORD read = 0;
  *got = 0;
  if (!ReadFile(child->outputRead, buffer, static_cast<DWORD>(size), &read, nullptr)) {
    fillWin32(error, PTY_ERROR_IO, GetLastError(), "reading ConPTY output failed");
    return ReadResult::failed;
  }
  if (read == 0) {
    fillWin32(error, PTY_ERROR_IO, ERROR_NO_DATA, "reading ConPTY output failed");
    return ReadResult::failed;
  }
  *got = read;
  return ReadResult::data;
}

// Each read posts on its own here; gathering would need a pipe peek per read.
size_t readReadyOutput(Child *, void *, size_t) {
  return 0;
}

bool writeInput(Child *child, const void *bytes, size_t size, size_t *written, PtyError *error) {
  DWORD wrote = 0;
  *written = 0;
  if (!WriteFile(child->inputWrite, bytes, static_cast<DWORD>(size), &wrote, nullptr)) {
    fillWin32(error, PTY_ERROR_IO, GetLastError(), "writing ConPTY input failed");
    return false;
  }
  if (wrote == 0) {
    fillWin32(error, PTY_ERROR_IO, ERROR_WRITE_FAULT, "writing ConPTY input failed");
    return false;
  }
  *written = wrote;
  return true;
}

// Affects only the call the thread is blocked in at that moment. Nothing is remembered, so a read
// or write entered afterwards blocks as usual.
void cancelIo(Child *, Direction, Thread *thread) {
  if (thread)
    CancelSynchronousIo(thread->handle);
}

bool hasReleaseFunction(const Child *child) { return child->release != nullptr; }

// Calls through the looked-up pointer, so hasReleaseFunction must have answered true first.
bool releaseConsole(Child *child) { return SUCCEEDED(child->release(child->console)); }

// The console field is not cleared, so this may run only once per child, and no resize may follow
// it.
void closeConsole(Child *child) { ClosePseudoConsole(child->console); }

bool resizeConsole(Child *child, PtySize size, PtyError *error) {
  const HRESULT result = ResizePseudoConsole(child->console, coordOf(size));
  if (FAILED(result)) {
    fillError(error, PTY_ERROR_DOMAIN_HRESULT, PTY_ERROR_IO, hresultCode(result),
              "resizing ConPTY failed");
    return false;
  }
  return true;
}

bool signalsSupported() { return false; }

bool signalForeground(Child *, int32_t, PtyError *error) {
  fillError(error, PTY_ERROR_DOMAIN_INTERNAL, PTY_ERROR_UNSUPPORTED, 120,
            "POSIX signals are unsupported on Windows");
  return false;
}

void closeMainThread(Child *child) { closeHandle(child->mainThread); }

// Afterwards process is null, so waitProcess returns at once and processSignalled answers false;
// wait for the exit and read its code before this.
void closeHandles(Child *child) {
  closeHandle(child->mainThread);
  closeHandle(child->inputWrite);
  closeHandle(child->outputRead);
  closeHandle(child->process);
  closeHandle(child->job); // kill-on-close ends whatever is still in it
}

void freeChild(Child *child) { delete child; }

} // namespace ptyrelay::os
