/*
 * Checks the numbers and texts an install run shows while tools are fetched and set up, and how a
 * failed tool's output is cut down for display. A run is built from a list of per-tool progress
 * values plus a function that returns the current time. Its label, hint, fraction and byte counts
 * come from the first tool that has not finished, and the estimate also reads the clock. A fixed
 * start time and a scripted clock make each expected duration exact, with no waiting.
 */
#include "app/toolchain/install_progress.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono;

namespace {

const InstallTime start = InstallTime(sys_days(2025y / March / 3)) + hours(9);

// Each tool is stamped with the same start as the clock in `at`, so the elapsed time given to `at`
// is also the time spent in the current phase.
ToolProgress tool(ToolId id, ToolPhase phase, std::int64_t received = 0, std::int64_t total = 0) {
  return ToolProgress{id, phase, received, total, start, std::nullopt};
}

// A run whose clock reads `start + elapsed`.
InstallProgress at(std::vector<ToolProgress> tools, milliseconds elapsed) {
  return InstallProgress(std::move(tools), [elapsed] { return start + elapsed; });
}

} // namespace

// Failed and cancelled count as finished just like done, and a run with no tools is finished from
// the beginning. The fraction is then 1.0 rather than empty, so a progress bar ends full even when
// a tool failed.
TEST(InstallProgress, AFinishedRunIsDone) {
  for (const auto &tools : std::vector<std::vector<ToolProgress>>{
           {},
           {tool(ToolId::git, ToolPhase::done), tool(ToolId::flutter, ToolPhase::failed),
            tool(ToolId::brevixCli, ToolPhase::cancelled)}}) {
    const InstallProgress progress = at(tools, seconds(10));
    EXPECT_TRUE(progress.isDone());
    EXPECT_EQ(progress.current(), std::nullopt);
    EXPECT_EQ(progress.fraction(), 1.0);
    EXPECT_EQ(progress.statusLabel(), QStringLiteral("Finishing up\u2026"));
    EXPECT_EQ(progress.hint(), std::nullopt);
    EXPECT_EQ(progress.eta(), std::nullopt);
    EXPECT_FALSE(progress.isDownloading());
  }
}

TEST(InstallProgress, TheCurrentToolIsTheFirstUnfinishedOne) {
  const InstallProgress progress =
      at({tool(ToolId::git, ToolPhase::done), tool(ToolId::flutter, ToolPhase::downloading, 300, 1200),
          tool(ToolId::brevixCli, ToolPhase::queued)},
         seconds(1));
  ASSERT_TRUE(progress.current());
  EXPECT_EQ(progress.current()->id, ToolId::flutter);
  EXPECT_FALSE(progress.isDone());
  // 300 of 1200 bytes gives 0.25. The fraction belongs to the current tool alone; the finished and
  // the queued tool carry no weight in it.
  EXPECT_EQ(progress.fraction(), 0.25);
  EXPECT_TRUE(progress.isDownloading());
  EXPECT_EQ(progress.bytesReceived(), 300);
  EXPECT_EQ(progress.bytesTotal(), 1200);
  EXPECT_EQ(progress[ToolId::brevixCli]->phase, ToolPhase::queued);
  // Looking up a tool that is not part of the run gives an empty value, not a default entry.
  EXPECT_EQ(progress[ToolId::developerMode], std::nullopt);
}

TEST(InstallProgress, LabelsAndHintsByPhase) {
  struct Case {
    ToolPhase phase;
    const char *label;
    std::optional<QString> hint;
  };
  // Done, failed and cancelled are left out because a run whose single tool is in one of them has
  // no current tool and shows the finishing text instead.
  const Case cases[] = {
      {ToolPhase::queued, "Waiting for Git for Windows\u2026", std::nullopt},
      {ToolPhase::waitingForApple, "Installing Git for Windows\u2026",
       "Follow the installation steps in the pop-up window."},
      {ToolPhase::waitingForApproval, "Turning on Git for Windows\u2026",
       "Approve the Windows prompt to let Tarnwick change this setting."},
      {ToolPhase::downloading, "Downloading Git for Windows\u2026", std::nullopt},
      {ToolPhase::verifying, "Verifying Git for Windows\u2026", "This takes a minute."},
      {ToolPhase::extracting, "Unpacking Git for Windows\u2026", "This takes a minute."},
      {ToolPhase::installing, "Installing Git for Windows\u2026", std::nullopt},
      {ToolPhase::upgrading, "Updating Git for Windows\u2026", std::nullopt},
      {ToolPhase::configuring, "Setting up Git for Windows\u2026", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(toString(c.phase).toStdString());
    const InstallProgress progress = at({tool(ToolId::git, c.phase)}, seconds(0));
    EXPECT_EQ(progress.statusLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(progress.hint(), c.hint);
  }
}

TEST(InstallProgress, FractionOnlyWhileDownloadingAKnownSize) {
  // A total of 0 means the size is unknown, so there is no fraction and nothing is divided by
  // zero.
  EXPECT_EQ(tool(ToolId::flutter, ToolPhase::downloading, 500, 0).fraction(), std::nullopt);
  // Receiving more than announced is clamped: 1500 of 1000 gives 1.0, not 1.5.
  EXPECT_EQ(tool(ToolId::flutter, ToolPhase::downloading, 1500, 1000).fraction(), 1.0);
  EXPECT_EQ(tool(ToolId::flutter, ToolPhase::verifying, 1000, 1000).fraction(), std::nullopt);
  EXPECT_EQ(tool(ToolId::flutter, ToolPhase::done).fraction(), 1.0);

  const InstallProgress unknown = at({tool(ToolId::flutter, ToolPhase::downloading, 500, 0)}, seconds(30));
  EXPECT_EQ(unknown.fraction(), std::nullopt);
  EXPECT_EQ(unknown.eta(), std::nullopt);
  EXPECT_EQ(unknown.bytesTotal(), 0);
}

TEST(InstallProgress, RemainingTimeFromTheClock) {
  struct Case {
    milliseconds elapsed;
    std::int64_t received;
    std::int64_t total;
    std::optional<milliseconds> eta;
  };
  // The estimate is elapsed * (1 - fraction) / fraction. At 3999 ms with 25 of 100 that is 3999 *
  // 3 = 11997 ms, and at 10 s with 2 of 100 it is 10000 * 49 = 490000 ms. It needs at least 3 s in
  // the phase, and a fraction strictly between 0.01 and 1.0.
  const Case cases[] = {
      {milliseconds(2900), 50, 100, std::nullopt},
      {milliseconds(3000), 50, 100, milliseconds(3000)},
      {milliseconds(3999), 25, 100, milliseconds(11997)},
      {seconds(10), 1, 100, std::nullopt},   // exactly 0.01
      {seconds(10), 2, 100, milliseconds(490000)},
      {seconds(10), 100, 100, std::nullopt}, // exactly 1.0
      {seconds(10), 150, 100, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    SCOPED_TRACE(c.received);
    EXPECT_EQ(at({tool(ToolId::flutter, ToolPhase::downloading, c.received, c.total)}, c.elapsed).eta(), c.eta);
  }
  ToolProgress unstamped = tool(ToolId::flutter, ToolPhase::downloading, 50, 100);
  // Without a phase start there is no elapsed time to work from, so no estimate appears although
  // 50 of 100 bytes after 10 s would otherwise qualify.
  unstamped.phaseStartedAt.reset();
  EXPECT_EQ(at({unstamped}, seconds(10)).eta(), std::nullopt);
}

TEST(InstallProgress, EachReadOfTheEstimateReadsTheClockAgain) {
  milliseconds elapsed(2000);
  const InstallProgress progress({tool(ToolId::git, ToolPhase::downloading, 50, 100)},
                                 [&elapsed] { return start + elapsed; });
  EXPECT_EQ(progress.eta(), std::nullopt);
  elapsed = milliseconds(4000);
  EXPECT_EQ(progress.eta(), milliseconds(4000));
}

TEST(ToolProgress, CopyWithKeepsWhatIsNotGiven) {
  const ToolProgress base = tool(ToolId::git, ToolPhase::downloading, 10, 20);
  // An empty argument means keep the old value, so copyWith cannot be used to clear a field such
  // as the phase start.
  const ToolProgress copy = base.copyWith(ToolPhase::failed, std::nullopt, std::nullopt, std::nullopt,
                                          QStringLiteral("Download failed."));
  EXPECT_EQ(copy.phase, ToolPhase::failed);
  EXPECT_EQ(copy.receivedBytes, 10);
  EXPECT_EQ(copy.totalBytes, 20);
  EXPECT_EQ(copy.phaseStartedAt, start);
  EXPECT_EQ(copy.error, QStringLiteral("Download failed."));
  EXPECT_EQ(base.copyWith(), base);
}

TEST(ToolInstallException, FromOutputKeepsTheDecisiveLines) {
  // Output made of blank lines counts as no output: both log and output stay empty, and only the
  // message is left.
  const auto none = ToolInstallException::fromOutput(QStringLiteral("Could not unpack Flutter."), "\n\n");
  EXPECT_EQ(none.message(), QStringLiteral("Could not unpack Flutter."));
  EXPECT_EQ(none.log(), std::nullopt);
  EXPECT_EQ(none.output(), std::nullopt);

  // Colour codes and carriage returns are removed first. The output keeps all five lines, while
  // the log starts two lines before the one that reports the error, which drops "a".
  const auto some = ToolInstallException::fromOutput(
      QStringLiteral("Could not unpack Flutter."),
      QStringLiteral("a\r\nb\nc\n\x1b[31mtar: Error: broken\x1b[0m\nd\n"));
  EXPECT_EQ(some.log(), QStringLiteral("b\nc\ntar: Error: broken\nd"));
  EXPECT_EQ(some.output(), QStringLiteral("a\nb\nc\ntar: Error: broken\nd"));
  EXPECT_EQ(errorText(some), QStringLiteral("Could not unpack Flutter."));
}
