// Process start to the first frame: the host program with the test
// application against a bare Qt window, interleaved, median ratio printed
// beside the goal. Runs under xvfb-run when there, else offscreen. The host
// reports its first frame in its own log category, which a Release start
// keeps quiet: the bench turns that one category on.
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using tarnwick::bench::median;

namespace {

constexpr int kRepetitions = 9;
constexpr double kGoal = 3.0;

// Milliseconds from the start to the first-frame line; -1 when it never
// came, after telling what the program said and how it ended.
double timeToFirstFrame(const QString &program, const QProcessEnvironment &env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray output;
  QElapsedTimer elapsed;
  elapsed.start();
  process.start(program, {});
  while (!output.contains("First frame drawn.") && elapsed.elapsed() < 30000) {
    process.waitForReadyRead(100);
    output += process.readAll();
    if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
      break;
  }
  const double ms = output.contains("First frame drawn.") ? elapsed.nsecsElapsed() / 1e6 : -1;
  if (ms < 0)
    std::fprintf(stderr, "host_start: %s drew no first frame in %lld ms (%s, exit code %d); it wrote:\n%s\n",
                 qPrintable(program), elapsed.elapsed(),
                 process.state() == QProcess::NotRunning ? "ended" : "still running", process.exitCode(),
                 output.constData());
  process.kill();
  process.waitForFinished();
  return ms;
}

// Where the programs draw, as Qt will pick it: QT_QPA_PLATFORM's first
// plug-in, else the X display (the bench's own virtual one under xvfb-run).
QString platformLabel(const QProcessEnvironment &env) {
  const QString asked = env.value(QStringLiteral("QT_QPA_PLATFORM")).section(QLatin1Char(';'), 0, 0);
  const QString plugin = asked.section(QLatin1Char(':'), 0, 0).trimmed();
  if (!plugin.isEmpty() && plugin != QLatin1String("xcb"))
    return plugin;
  return qEnvironmentVariableIsEmpty("HOST_START_BENCH_INNER") ? QStringLiteral("X display")
                                                                 : QStringLiteral("X display of xvfb-run");
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("HOST_START_BENCH_INNER")) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (!xvfb.isEmpty()) {
      ::setenv("HOST_START_BENCH_INNER", "1", 1);
      ::execl(xvfb.toLocal8Bit().constData(), "xvfb-run", "-a", argv[0], static_cast<char *>(nullptr));
    }
  }
  QCoreApplication app(argc, argv);
  QTemporaryDir runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Rules of the environment come after the host's own, so this one turns
  // its first-frame line on; rules already there stay, before it.
  const QString rules = env.value(QStringLiteral("QT_LOGGING_RULES"));
  env.insert(QStringLiteral("QT_LOGGING_RULES"),
             (rules.isEmpty() ? QString() : rules + QLatin1Char(';')) + QStringLiteral("tarnwick.windows_host.info=true"));

  std::vector<double> host, hello, ratios;
  for (int i = 0; i < kRepetitions; ++i) {
    const double h = timeToFirstFrame(QStringLiteral(HOST_PROGRAM), env);
    const double b = timeToFirstFrame(QStringLiteral(HELLO_PROGRAM), env);
    if (h < 0 || b < 0) {
      std::fprintf(stderr, "host_start: a program never drew its first frame (see above)\n");
      return 1;
    }
    host.push_back(h);
    hello.push_back(b);
    ratios.push_back(h / b);
  }
  const double ratio = median(ratios);
  std::printf("host_start (%s, %d runs): host %.1f ms, bare window %.1f ms, median ratio %.2fx (goal: at most %.1fx) %s\n",
              qPrintable(platformLabel(env)), kRepetitions, median(host), median(hello), ratio, kGoal,
              tarnwick::bench::goalWord(ratio <= kGoal));
  return 0;
}
