/*
 * Runs real programs to their end: a nonzero exit code comes back as a result next to the output,
 * while a program that cannot start throws.
 */
#include "app/platform/process_run.h"

#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarnwick;
using tarnwick::test::awaitTask;

TEST(ProcessRun, RunProcessToEndReportsCodeAndOutput) {
  const ProcessOutput output =
      awaitTask(runProcessToEnd(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo 42; exit 3")}));
  EXPECT_EQ(output.exitCode, 3);
  EXPECT_EQ(output.standardOutput, QByteArray("42\n"));
  EXPECT_THROW(awaitTask(runProcessToEnd(QStringLiteral("/nonexistent/sysctl"), {})), std::runtime_error);
}
