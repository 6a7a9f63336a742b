// Loading and initialising the library, in a program of its own: both
// happen once per process. Runs with PTYRELAY_LIBRARY empty and the built
// library copied beside the program.
#include "tests/ptyrelay/pty_test_support.h"

#include "ptyrelay/src/internal/ffi_pty_driver.h"
#include "ptyrelay/src/internal/ptyrelay_bindings.h"
#include "ptyrelay/src/pty_exception.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace tarnwick::ptyrelay::test {
namespace {

using tarnwick::test::awaitTask;

bool libraryMapped() {
  return tarnwick::test::readFile(QStringLiteral("/proc/self/maps")).contains("libptyrelay.so");
}

QString spawnFailure(PtySpawnOptions options) {
  try {
    spawnSession(std::move(options));
  } catch (const std::exception &error) {
    return errorText(error);
  }
  return {};
}

TEST(PtyInitTest, LoadsBesideTheProgramAndRetriesAFailedInitialisation) {
  ASSERT_TRUE(qgetenv("PTYRELAY_LIBRARY").isEmpty());
  EXPECT_EQ(spawnFailure(command("/bin/echo", {QStringLiteral("a") + QChar(u'\0')})),
            QStringLiteral("Invalid argument (arguments): cannot contain NUL bytes: a") + QChar(u'\0'));
  EXPECT_FALSE(libraryMapped());

  const PtyEventPosting unknownVersion{0, sizeof(PtyEventPosting), nullptr, nullptr};
  FfiPtyDriver::instance().setPostingForTest(&unknownVersion);
  EXPECT_EQ(spawnFailure(command("/bin/echo")), "Bad state: Failed to initialize native PTY bindings");
  EXPECT_TRUE(libraryMapped());
  EXPECT_EQ(FfiPtyDriver::instance().bindings().path(),
            QDir(QCoreApplication::applicationDirPath()).filePath("libptyrelay.so"));

  FfiPtyDriver::instance().setPostingForTest(nullptr);
  auto session = spawnSession(command("/bin/echo", {"initialised"}));
  OutputLog log;
  log.listen(*session);
  EXPECT_EQ(awaitTask(session->done()), PtyExit(PtyExitCode{0}));
  EXPECT_TRUE(log.bytes.contains("initialised"));
  awaitTask(session->close());
  EXPECT_TRUE(waitForIdleLibrary());
}

TEST(PtyInitTest, AConfiguredLibraryIsTheOnlyCandidate) {
  {
    tarnwick::test::EnvGuard configured("PTYRELAY_LIBRARY", "/opt/elsewhere/libptyrelay.so");
    EXPECT_EQ(ptyrelayLibraryCandidates(), QStringList{"/opt/elsewhere/libptyrelay.so"});
  }
  tarnwick::test::EnvGuard empty("PTYRELAY_LIBRARY", "");
  const QStringList candidates = ptyrelayLibraryCandidates();
  ASSERT_FALSE(candidates.isEmpty());
  EXPECT_EQ(candidates.last(), QDir(QCoreApplication::applicationDirPath()).filePath("libptyrelay.so"));
}

// What a user reads when the library is not where the studio put it, or is
// not a library: which file, in plain words, and what to do.
TEST(PtyInitTest, ALibraryThatDoesNotLoadIsNamedInPlainWords) {
  const QString notALibrary = tarnwick::test::testRoot() + "/libptyrelay.so";
  ASSERT_TRUE(tarnwick::test::writeFile(notALibrary, "not a library"));
  const struct {
    QString path;
    QString message;
  } cases[] = {
      {QStringLiteral("/nonexistent/libptyrelay.so"),
       QStringLiteral("Tarnwick's terminal library (libptyrelay.so) is missing. Reinstall Tarnwick to use the "
                      "terminal.")},
      {notALibrary, QStringLiteral("Tarnwick's terminal library (libptyrelay.so) could not be loaded. Reinstall "
                                   "Tarnwick to use the terminal.")},
  };
  for (const auto &c : cases) {
    try {
      PtyrelayBindings bindings(c.path);
      ADD_FAILURE() << "loaded " << qPrintable(c.path);
    } catch (const std::exception &error) {
      EXPECT_EQ(errorText(error), c.message);
    }
  }
}

} // namespace
} // namespace tarnwick::ptyrelay::test
