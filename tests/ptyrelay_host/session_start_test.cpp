/*
 * Checks how a session begins: commands that run to their exit, starts that fail at once or later
 * through events, what the child inherits, and what the exports answer for bad options or a null
 * handle. The tables that start real sessions give each row its own `EventSink`, start through
 * `startOn`, read events until the expected ones are in, then close and release. `TearDown` looks
 * only at the fixture's `sink`, so these tests check `caseSink.problems()` themselves. Its wait
 * for idle counters covers all sessions, so one left unreleased fails the test.
 */
#include "tests/ptyrelay_host/session_fixture.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ptyrelay::test {
namespace {

using StartTest = PtySessionTest;

struct CommandCase {
  const char *name;
  Spawn spawn;
  std::string expectedOutput;
  int64_t expectedExit;
};

// Runs a child to its end: every output byte, output closed, input closed,
// process exit; the session stays open until it is closed.
TEST_F(StartTest, RealCommandsRunToTheirExit) {
  // The shell gets no PWD variable from the default environment and prints the resolved path, so
  // symbolic links in the test root have to be resolved here too.
  const std::string folder = QDir(tarnwick::test::testRoot()).canonicalPath().toStdString();
  // `${HOME-unset}` prints `unset` only when HOME is absent, which shows that the given entries
  // replace this process's environment instead of adding to it.
  Spawn withEnvironment = shell("printf '%s|%s' \"$GREETING\" \"${HOME-unset}\"");
  withEnvironment.environment = {"GREETING=hi there"};
  Spawn inFolder = shell("pwd");
  inFolder.workingDirectory = folder;
  Spawn echo;
  echo.executable = "/bin/echo";
  echo.arguments = {"hello", "two words"};
  Spawn onPath;
  // A name without a slash is searched along this process's PATH, not the one in `environment`;
  // the `tw-probe` case further down depends on the difference.
  onPath.executable = "echo";
  onPath.arguments = {"found"};
  Spawn emptyEnvironment;
  emptyEnvironment.executable = "/usr/bin/env";
  emptyEnvironment.environment = {};

  // Expected text has `\r\n` where the child writes `\n`, because the terminal converts line ends
  // on output. The complete environment row prints no newline and so has none.
  const std::vector<CommandCase> cases = {
      {"echo", echo, "hello two words\r\n", 0},
      {"program found on PATH", onPath, "found\r\n", 0},
      {"exit status", shell("echo out; exit 3"), "out\r\n", 3},
      {"complete environment", withEnvironment, "hi there|unset", 0},
      {"working directory", inFolder, folder + "\r\n", 0},
      {"empty environment", emptyEnvironment, "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EventSink caseSink;
    PtySession *session = startOn(caseSink, c.spawn);
    ASSERT_NE(session, nullptr);
    PtyError error;
    std::string text;
    std::vector<Event> events;
    bool spawned = false, exited = false, inputClosed = false, outputClosed = false;
    // Exit and the last output can come in either order, so the loop waits for all four events
    // instead of a sequence. It also means the `findKind` calls below cannot return null.
    while (!(spawned && exited && inputClosed && outputClosed)) {
      auto event = caseSink.next();
      ASSERT_TRUE(event.has_value()) << "missing end events";
      if (event->kind == PTY_EVENT_OUTPUT) {
        text += event->bytes;
        pty_session_ack_output(session, event->bytes.size());
      }
      spawned |= event->kind == PTY_EVENT_SPAWNED;
      exited |= event->kind == PTY_EVENT_PROCESS_EXIT;
      inputClosed |= event->kind == PTY_EVENT_INPUT_CLOSED;
      outputClosed |= event->kind == PTY_EVENT_OUTPUT_CLOSED;
      events.push_back(std::move(*event));
    }
    EXPECT_EQ(text, c.expectedOutput);
    const Event *spawnedEvent = findKind(events, PTY_EVENT_SPAWNED);
    EXPECT_GT(spawnedEvent->integers.at(0), 0);
    EXPECT_EQ(spawnedEvent->integers.at(1), 24);
    EXPECT_EQ(pty_session_pid(session), spawnedEvent->integers.at(0));
    const Event *exit = findKind(events, PTY_EVENT_PROCESS_EXIT);
    EXPECT_EQ(exit->integers, (std::vector<int64_t>{0, c.expectedExit}));
    const Event *closed = findKind(events, PTY_EVENT_INPUT_CLOSED);
    EXPECT_EQ(closed->integers, (std::vector<int64_t>{PTY_ERROR_DOMAIN_WIN32, PTY_ERROR_CLOSED, 109}));
    EXPECT_EQ(closed->text, "PTY input closed");

    // Once input closed was posted, writes answer closed.
    EXPECT_EQ(pty_session_try_write(session, 1, "x", 1, &error), PTY_WRITE_CLOSED);
    // A child that exited leaves the session open until it is asked to close;
    // then session closed follows without a second exit.
    EXPECT_TRUE(caseSink.drain().empty());
    pty_session_begin_close(session);
    auto rest = caseSink.until(PTY_EVENT_SESSION_CLOSED);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(kindsOf(*rest), std::vector<int32_t>{PTY_EVENT_SESSION_CLOSED});
    pty_session_release(session);
    EXPECT_EQ(caseSink.problems(), std::vector<std::string>{});
  }
}

struct FailureCase {
  const char *name;
  Spawn spawn;
  PtyError expected; // message empty: any text
};

// Failures found by the bootstrap thread: spawn failed, output closed and
// session closed, nothing else.
TEST_F(StartTest, SpawnFailuresArriveAsEvents) {
  const QString root = tarnwick::test::testRoot();
  const std::string file = (root + "/a-file").toStdString();
  ASSERT_TRUE(tarnwick::test::writeFile(QString::fromStdString(file), "x"));
  const std::string notExecutable = (root + "/not-executable").toStdString();
  ASSERT_TRUE(tarnwick::test::writeFile(QString::fromStdString(notExecutable), "#!/bin/sh\n"));

  Spawn missing;
  missing.executable = "/nonexistent/program";
  Spawn missingOnPath;
  missingOnPath.executable = "no-such-program-anywhere";
  Spawn noPermission;
  noPermission.executable = notExecutable;
  Spawn missingFolder = shell("true");
  missingFolder.workingDirectory = (root + "/missing").toStdString();
  Spawn fileFolder = shell("true");
  fileFolder.workingDirectory = file;
  Spawn badArgument = shell("true");
  // Byte 0xff never occurs in UTF-8. The space behind the escape also matters: a hex digit there
  // would be read as part of it.
  badArgument.arguments.push_back("bad \xff byte");
  Spawn badEnvironment = shell("true");
  // An overlong form: the two bytes carry the bits of 0x2f, which fits in one byte, so UTF-8
  // forbids them although they have the bit patterns of a lead and a continuation byte.
  badEnvironment.environment.push_back("A=\xc0\xaf");

  const PtyError badText{PTY_ERROR_DOMAIN_WIN32, PTY_ERROR_OUT_OF_MEMORY, 8,
                         "building Windows process arguments failed"};
  // The two folder rows differ in domain: a missing folder reports the errno of the check, an
  // existing file gets a Win32 code and a message of its own. Both use the same kind.
  const std::vector<FailureCase> cases = {
      {"missing executable", missing,
       {PTY_ERROR_DOMAIN_POSIX, PTY_ERROR_NOT_FOUND, ENOENT, "creating PTY process failed"}},
      {"missing on PATH", missingOnPath,
       {PTY_ERROR_DOMAIN_POSIX, PTY_ERROR_NOT_FOUND, ENOENT, "creating PTY process failed"}},
      {"not executable", noPermission,
       {PTY_ERROR_DOMAIN_POSIX, PTY_ERROR_PERMISSION_DENIED, EACCES, "creating PTY process failed"}},
      {"missing working directory", missingFolder,
       {PTY_ERROR_DOMAIN_POSIX, PTY_ERROR_WORKING_DIRECTORY_FAILED, ENOENT,
        "checking PTY working directory failed"}},
      {"working directory is a file", fileFolder,
       {PTY_ERROR_DOMAIN_WIN32, PTY_ERROR_WORKING_DIRECTORY_FAILED, 267,
        "Windows working directory is not a directory"}},
      {"invalid UTF-8 argument", badArgument, badText},
      {"invalid UTF-8 environment", badEnvironment, badText},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EventSink caseSink;
    PtySession *session = startOn(caseSink, c.spawn);
    ASSERT_NE(session, nullptr);
    // Nobody asks for the close here: a failed spawn ends the session by itself.
    auto events = caseSink.until(PTY_EVENT_SESSION_CLOSED);
    ASSERT_TRUE(events.has_value());
    // The exact list also rules out input closed, which does appear when the failure comes after
    // the workers started, as in `LateExecFailureIsASpawnFailure`.
    EXPECT_EQ(kindsOf(*events), (std::vector<int32_t>{PTY_EVENT_SPAWN_FAILED, PTY_EVENT_OUTPUT_CLOSED,
                                                      PTY_EVENT_SESSION_CLOSED}));
    const Event &failed = events->front();
    EXPECT_EQ(failed.integers, (std::vector<int64_t>{c.expected.domain, c.expected.kind,
                                                     static_cast<int64_t>(c.expected.code)}));
    EXPECT_EQ(failed.text, c.expected.message);
    EXPECT_EQ(pty_session_pid(session), -1);
    pty_session_begin_close(session); // nothing more to do
    pty_session_release(session);
    EXPECT_EQ(caseSink.problems(), std::vector<std::string>{});
  }
}

struct ChangeCase {
  const char *name;
  const char *variable;
  QByteArray atStart, afterStart;
  Spawn spawn;
  bool spawnedHeld; // spawned comes only with the close
};

// The library reads its environment once, on the caller's thread, when the
// session starts: a change right after the start (racing the bootstrap
// thread, which used to read it later) does not reach that session.
TEST_F(StartTest, EnvironmentIsReadWhenTheSessionStarts) {
  const QString folder = tarnwick::test::testRoot() + "/probe-bin";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString probe = folder + "/tw-probe";
  ASSERT_TRUE(tarnwick::test::writeFile(probe, "#!/bin/sh\nprintf ready; exec cat\n"));
  // A script needs the read permission too, because the interpreter opens the file itself.
  ASSERT_TRUE(QFile::setPermissions(probe, QFile::ReadOwner | QFile::ExeOwner));
  const Spawn ready = shell("printf ready; exec cat");
  // With PATH read late, `tw-probe` would be searched in `/nonexistent` and the spawn would fail.
  // The two delay rows are mirror images: the hold must apply when set only before the start and
  // must not when set only after.
  const std::vector<ChangeCase> cases = {
      {"PATH", "PATH", folder.toUtf8(), "/nonexistent", program("tw-probe"), false},
      {"spawned delay set at the start", "PTY_TEST_DELAY_SPAWNED_POST", "1", "", ready, true},
      {"spawned delay set after the start", "PTY_TEST_DELAY_SPAWNED_POST", "", "1", ready, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EventSink caseSink;
    std::vector<Event> events;
    {
      tarnwick::test::EnvGuard restore(c.variable, c.atStart);
      PtySession *session = startOn(caseSink, c.spawn);
      ASSERT_NE(session, nullptr);
      qputenv(c.variable, c.afterStart);
      std::string text;
      // A held spawned event comes only with the close, so waiting for it here would time out;
      // such a row goes on after `ready` alone.
      while (text.find("ready") == std::string::npos ||
             (!c.spawnedHeld && !findKind(events, PTY_EVENT_SPAWNED))) {
        auto event = caseSink.next();
        ASSERT_TRUE(event.has_value()) << "spawned or the output did not come";
        ASSERT_NE(event->kind, PTY_EVENT_SPAWN_FAILED) << event->text;
        if (event->kind == PTY_EVENT_OUTPUT) {
          text += event->bytes;
          pty_session_ack_output(session, event->bytes.size());
        }
        events.push_back(std::move(*event));
      }
      EXPECT_EQ(findKind(events, PTY_EVENT_SPAWNED) == nullptr, c.spawnedHeld);
      pty_session_begin_close(session);
      auto rest = caseSink.until(PTY_EVENT_SESSION_CLOSED);
      // Released before the assertion, which returns from the test on failure and would leave the
      // session alive.
      pty_session_release(session);
      ASSERT_TRUE(rest.has_value());
      events.insert(events.end(), rest->begin(), rest->end());
    }
    EXPECT_NE(findKind(events, PTY_EVENT_SPAWNED), nullptr);
    EXPECT_EQ(caseSink.problems(), std::vector<std::string>{});
  }
}

// An execve that fails after the workers started (here: a file the kernel
// cannot run) is reported by the child through its status pipe.
TEST_F(StartTest, LateExecFailureIsASpawnFailure) {
  const QString path = tarnwick::test::testRoot() + "/garbage-program";
  // The content has neither a `#!` line nor a format the kernel knows, so execve gives ENOEXEC.
  // That must stay a failure: `execvp` would instead hand such a file to the shell.
  ASSERT_TRUE(tarnwick::test::writeFile(path, QByteArray("\x7f\x01\x02 not a program\n")));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  PtySession *session = start(program(path.toStdString()));
  auto events = sink.until(PTY_EVENT_SESSION_CLOSED);
  ASSERT_TRUE(events.has_value());
  // The workers post their own end events here, so the test looks for kinds and does not fix an
  // order.
  const Event *failed = findKind(*events, PTY_EVENT_SPAWN_FAILED);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->integers, (std::vector<int64_t>{PTY_ERROR_DOMAIN_POSIX, PTY_ERROR_SPAWN_FAILED, ENOEXEC}));
  EXPECT_EQ(failed->text, "creating PTY process failed");
  EXPECT_EQ(findKind(*events, PTY_EVENT_SPAWNED), nullptr);
  EXPECT_NE(findKind(*events, PTY_EVENT_OUTPUT_CLOSED), nullptr);
  EXPECT_NE(findKind(*events, PTY_EVENT_INPUT_CLOSED), nullptr);
  pty_session_release(session);
}

// The child gets its terminal and nothing else of the application, also not
// a descriptor that was opened without close-on-exec.
TEST_F(StartTest, ChildInheritsOnlyItsTerminal) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  constexpr int stray = 200;
  // `dup2` leaves close-on-exec off on the copy, so only the library can keep it from the child.
  // The script tests the same number 200; change both together.
  ASSERT_EQ(::dup2(ends[1], stray), stray);
  PtySession *session = startRunning(
      shell("if [ -e /dev/fd/200 ]; then echo leaked; else echo clean; fi; ls /dev/fd/"));
  // Waiting for the end of the output collects everything in `output`, including the `ls` listing
  // shown when the check fails. The pipe stays open until then, so the child is tested against
  // open descriptors.
  ASSERT_NE(waitForKind(session, PTY_EVENT_OUTPUT_CLOSED), nullptr);
  ::close(stray);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_NE(output.find("clean"), std::string::npos) << output;
  closeAndRelease(session);
}

// In an application started without standard input and output the
// terminal's own descriptors take those numbers; the child still gets its
// terminal as all three.
TEST(StartDeathTest, ChildGetsItsTerminalWithoutStandardDescriptors) {
  // A forked copy of a threaded process may wait on a thread that did not
  // come along; the child starts afresh instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in a process of its own, so it repeats what the fixture would do. Descriptors 0
  // and 1 are closed before anything else is opened, leaving them free for the terminal; 2 stays
  // open for messages. Exit code 0 means the right text, 1 a wrong one and 2 that events stopped
  // coming. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        installTestPosting();
        EventSink sink;
        PtySession *session = startOn(sink, shell("echo out; echo err >&2"));
        std::string text;
        for (;;) {
          auto event = sink.next();
          if (!event)
            std::_Exit(2);
          if (event->kind == PTY_EVENT_OUTPUT) {
            text += event->bytes;
            pty_session_ack_output(session, event->bytes.size());
          }
          if (event->kind == PTY_EVENT_OUTPUT_CLOSED)
            break;
        }
        std::fprintf(stderr, "output: %s\n", text.c_str());
        std::_Exit(text == "out\r\nerr\r\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Options that are refused before any thread starts.
TEST_F(StartTest, InvalidOptionsAreRefusedAtOnce) {
  // `change` is a plain function pointer, so the lambdas can capture nothing; an array they point
  // the record at has to be static.
  struct Case {
    const char *name;
    void (*change)(PtySpawnOptions &);
    const char *message;
  };
  // Each row spoils one field of a record that is otherwise valid, so the refusal is due to that
  // field. `argv missing` keeps `argc` at 2, so the null vector counts as missing entries.
  const std::vector<Case> cases = {
      {"no executable", [](PtySpawnOptions &o) { o.executable = nullptr; },
       "invalid Windows PTY session options"},
      {"empty executable", [](PtySpawnOptions &o) { o.executable = ""; },
       "invalid Windows PTY session options"},
      {"negative argc", [](PtySpawnOptions &o) { o.argc = -1; }, "invalid Windows PTY session options"},
      {"negative envc", [](PtySpawnOptions &o) { o.envc = -1; }, "invalid Windows PTY session options"},
      {"zero capacity", [](PtySpawnOptions &o) { o.inputQueueCapacity = 0; },
       "invalid Windows PTY session options"},
      {"zero window", [](PtySpawnOptions &o) { o.outputCreditWindow = 0; },
       "invalid Windows PTY session options"},
      {"zero rows", [](PtySpawnOptions &o) { o.size.rows = 0; }, "invalid Windows PTY session options"},
      {"too many columns", [](PtySpawnOptions &o) { o.size.columns = 32768; },
       "invalid Windows PTY session options"},
      {"pixel width", [](PtySpawnOptions &o) { o.size.pixelWidth = 65536; },
       "invalid Windows PTY session options"},
      {"argv missing", [](PtySpawnOptions &o) { o.argv = nullptr; },
       "Windows string vector contains a null entry"},
      {"null argument", [](PtySpawnOptions &o) {
         // `argc` is still 2 from `{"-c", "true"}`, so index 1 is a null inside the counted range.
         // The third entry is the terminator outside it.
         static const char *const argv[] = {"-c", nullptr, nullptr};
         o.argv = argv;
       },
       "Windows string vector contains a null entry"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Spawn spawn = shell("true");
    PtySpawnOptions record = spawn.options(sink.port());
    c.change(record);
    // A non-null filler, never dereferenced, so the null check below proves that a refused start
    // writes the pointer.
    PtySession *session = reinterpret_cast<PtySession *>(0x1);
    PtyError error;
    EXPECT_EQ(pty_session_start(&record, &session, &error), 0);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(error.domain, PTY_ERROR_DOMAIN_INTERNAL);
    EXPECT_EQ(error.code, 87u);
    EXPECT_STREQ(error.message, c.message);
  }
  PtyError error;
  PtySession *session = nullptr;
  EXPECT_EQ(pty_session_start(nullptr, &session, &error), 0);
  EXPECT_EQ(error.kind, PTY_ERROR_INVALID_ARGUMENT);
  Spawn spawn = shell("true");
  const PtySpawnOptions record = spawn.options(sink.port());
  EXPECT_EQ(pty_session_start(&record, nullptr, &error), 0);
  EXPECT_EQ(error.kind, PTY_ERROR_INVALID_ARGUMENT);
  // Refused starts post nothing, although the records named this sink's port.
  EXPECT_EQ(sink.postCount(), 0u);
}

// A NULL handle is accepted by every export.
TEST_F(StartTest, NullHandleIsAcceptedEverywhere) {
  PtyError error;
  // A null handle is an invalid argument for a write but counts as closed for kill and
  // send_signal.
  EXPECT_EQ(pty_session_try_write(nullptr, 1, "x", 1, &error), PTY_WRITE_ERROR);
  EXPECT_EQ(error.kind, PTY_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(error.message, "invalid PTY input write");
  EXPECT_EQ(pty_session_kill(nullptr, &error), 0);
  EXPECT_EQ(error.kind, PTY_ERROR_CLOSED);
  EXPECT_EQ(error.code, 6u);
  EXPECT_EQ(pty_session_resize(nullptr, PtySize{24, 80, 0, 0}, &error), 0);
  EXPECT_EQ(error.code, 6u);
  // The size is checked before the handle: zero rows give the size message, not the code 6 of the
  // call above.
  EXPECT_EQ(pty_session_resize(nullptr, PtySize{0, 80, 0, 0}, &error), 0);
  EXPECT_STREQ(error.message, "invalid Windows PTY size");
  EXPECT_EQ(pty_session_send_signal(nullptr, 2, 0, &error), 0);
  EXPECT_EQ(error.kind, PTY_ERROR_CLOSED);
  EXPECT_EQ(pty_session_pid(nullptr), -1);
  pty_session_ack_output(nullptr, 1);
  pty_session_discard_output(nullptr);
  pty_session_begin_close(nullptr);
  pty_session_abandon(nullptr);
  pty_session_release(nullptr);
  pty_debug_get_stats(nullptr);
  // The error record is optional.
  EXPECT_EQ(pty_session_try_write(nullptr, 1, "x", 1, nullptr), PTY_WRITE_ERROR);
  EXPECT_EQ(pty_session_kill(nullptr, nullptr), 0);
  EXPECT_EQ(pty_session_resize(nullptr, PtySize{0, 0, 0, 0}, nullptr), 0);
  EXPECT_EQ(pty_session_start(nullptr, nullptr, nullptr), 0);
}

} // namespace
} // namespace ptyrelay::test
