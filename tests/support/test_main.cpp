// Shared main() of every test program: an offscreen QApplication in a private
// HOME and XDG_RUNTIME_DIR, so tests never touch the developer's own files.
#include "core/host/errors.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <sys/stat.h>

namespace {

std::string typeName(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && name ? name.get() : type.name();
}

// What an exception is, by its type and its message.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const tarnwick::test::TaskTimedOut &timedOut) {
    return "tarnwick::test::TaskTimedOut: " + timedOut.message;
  } catch (const tarnwick::AppException &app) {
    return typeName(typeid(app)) + ": " + app.message().toStdString();
  } catch (const std::exception &other) {
    return typeName(typeid(other)) + ": " + other.what();
  } catch (...) {
    return "an exception of a type the test support does not know";
  }
}

// gtest reports an exception that escaped a test without its type, and one
// that is no std::exception as "Unknown C++ exception". It reports it from
// inside its catch, where the exception is still at hand to be named.
class EscapedExceptions : public ::testing::EmptyTestEventListener {
  // Kept here: gtest holds its lock while it reports a result.
  void OnTestStart(const ::testing::TestInfo &test) override {
    _test = std::string(test.test_suite_name()) + "." + test.name();
  }
  void OnTestPartResult(const ::testing::TestPartResult &result) override {
    const std::string message = result.message() ? result.message() : "";
    if (!result.failed() || message.find("exception") == std::string::npos ||
        message.find("thrown in") == std::string::npos)
      return;
    if (const std::exception_ptr error = std::current_exception()) {
      std::printf("the exception that escaped %s: %s\n", _test.c_str(), describe(error).c_str());
      std::fflush(stdout);
    }
  }

  std::string _test;
};

} // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Short base so local socket paths stay well under 100 characters. The
  // pid in the name lets a later run remove the folder if this one never
  // gets to.
  tarnwick::test::removeStaleTestRoots(QStringLiteral("/tmp"));
  QTemporaryDir root(QStringLiteral("/tmp/") + tarnwick::test::testRootPrefix(QCoreApplication::applicationPid()) +
                     QStringLiteral("XXXXXX"));
  if (!root.isValid())
    return 2;
  const QString home = root.filePath(QStringLiteral("home"));
  const QString runtime = root.filePath(QStringLiteral("run"));
  QDir().mkpath(home);
  QDir().mkpath(runtime);
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  qputenv("TARNWICK_TEST_ROOT", QFile::encodeName(root.path()));
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_STATE_HOME");
  qunsetenv("XDG_CACHE_HOME");

  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EscapedExceptions);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("tarnwick-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("tarnwick-tests"));
  return RUN_ALL_TESTS();
}
