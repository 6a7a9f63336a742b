/*
 * Tests the pseudo-terminal process by running small shell scripts in it, without a controller or
 * a run. ChildRun starts the child, gathers its output and closes it at scope end; the tests wait
 * for a marker in that output before they signal or type, so the script is known to be ready. The
 * last test joins the process to a terminal model in both directions.
 */
#include "app/cloud/pty_process.h"

#include "ptyrelay/src/pty_exception.h"
#include "standins/terminal/terminal_model.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Passes on the test's own environment, so the script finds its commands through PATH, and adds a
// terminal type.
PtyStart shell(const QString &script) {
  PtyStart start;
  start.executable = QStringLiteral("/bin/sh");
  start.arguments = {QStringLiteral("-c"), script};
  start.workingDirectory = QStringLiteral("/");
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString &name : env.keys())
    start.environment.append({name, env.value(name)});
  start.environment.append({QStringLiteral("TERM"), QStringLiteral("xterm-256color")});
  return start;
}

// Runs a child, collecting its output until it ends. The bounds allow a
// busy two-core machine to start a relay and a shell.
constexpr auto kBound = 60s;
struct ChildRun {
  explicit ChildRun(PtyStart start) : process(test::awaitTask(startPtyrelay(std::move(start)), kBound)) {
    // The listener captures this, so a ChildRun must stay where it was built.
    subscription = process->output().listen([this](const QByteArray &bytes) { output += bytes; });
  }
  ~ChildRun() { test::awaitTask(process->close(), kBound); }
  bool waitFor(const QByteArray &text) {
    return test::waitUntil([&] { return output.contains(text); }, kBound);
  }
  int exitCode() { return test::awaitTask(process->done(), kBound); }

  std::shared_ptr<PtyProcess> process;
  ptyrelay::PtyOutputSubscription subscription;
  QByteArray output;
};

// A normal exit gives its own code, and death by a signal gives the negated signal number: -9 for
// a kill. A trapped interrupt counts as a normal exit, here 7.
TEST(PtyProcessTest, ExitCodesKillsAndInterrupts) {
  {
    ChildRun run(shell(QStringLiteral("exit 3")));
    EXPECT_EQ(run.exitCode(), 3);
  }
  {
    ChildRun run(shell(QStringLiteral("echo up; sleep 30")));
    ASSERT_TRUE(run.waitFor("up"));
    run.process->kill();
    EXPECT_EQ(run.exitCode(), -9);
  }
  {
    // The shell runs a trap only after its current command ends, so short sleeps in a loop keep
    // the wait brief.
    ChildRun run(shell(QStringLiteral("trap 'exit 7' INT; echo ready; while :; do sleep 1; done")));
    ASSERT_TRUE(run.waitFor("ready"));
    run.process->interrupt();
    EXPECT_EQ(run.exitCode(), 7);
  }
}

// Sizes of zero or less and empty writes are ignored, while oversized ones throw to the caller.
TEST(PtyProcessTest, QuietNoOpsAndTheErrorsThatReachTheCaller) {
  ChildRun run(shell(QStringLiteral("cat")));
  run.process->resize(0, 24);
  run.process->resize(80, -1);
  run.process->write(QByteArray());
  EXPECT_THROW(run.process->write(QByteArray(70000, 'x')), ptyrelay::PtyArgumentError);
  EXPECT_THROW(run.process->resize(40000, 10), ptyrelay::PtyArgumentError);
  run.process->kill();
  run.exitCode();
  // After the close, writes and signals do nothing, but asking for the pid throws. ChildRun's
  // destructor closes again, so a second close has to work too.
  test::awaitTask(run.process->close());
  run.process->write("late");
  run.process->kill();
  run.process->interrupt();
  EXPECT_THROW(run.process->pid(), ptyrelay::PtyClosedException);
}

TEST(PtyProcessTest, AModelShowsTheOutputAndTypedKeysComeBack) {
  TerminalModel model;
  // `exec` replaces the shell with cat, so the Ctrl+C at the end hits the process whose exit code
  // is reported.
  ChildRun run(shell(QStringLiteral("printf '\\033[31mred\\033[0m plain\\n'; exec cat")));
  QObject::connect(&model, &TerminalModel::changed, &model, [] {});
  model.onOutput = [&](const QByteArray &bytes) { run.process->write(bytes); };
  ASSERT_TRUE(run.waitFor("plain"));
  model.writeUtf8(run.output);
  EXPECT_EQ(model.lineText(0), QStringLiteral("red plain"));
  // SGR code 31 is 30 plus the palette index, so red is index 1.
  EXPECT_EQ(model.line(0)[0].attributes.foreground, TerminalColor::byIndex(1));

  model.keyPress(Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
  model.keyPress(Qt::Key_I, Qt::NoModifier, QStringLiteral("i"));
  model.keyPress(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  // The terminal echoes the keys, then cat prints the line back.
  ASSERT_TRUE(test::waitUntil([&] { return run.output.count("hi") >= 2; }, 10s)) << run.output.toStdString();
  // The terminal driver turns byte 3 into SIGINT, signal 2. Nothing traps it, so cat dies of it
  // and the code is -2.
  model.keyPress(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
  EXPECT_EQ(run.exitCode(), -2);
}

} // namespace
} // namespace tarnwick
