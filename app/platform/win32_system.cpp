/*
 * Adapts the Qt-facing system interface to the Qt-free functions in win32: calls convert their
 * QString arguments to UTF-16, pass the stored function table along and turn the answer back into
 * Qt types. Most of them run synchronously on the caller's thread. Two are coroutines that suspend
 * the caller instead of blocking it: one polls a process handle between timed sleeps, the other
 * hands a slow call to a worker thread. Both can outlive the object that started them, so they
 * keep what they need in their own frames, and the function table has to stay alive until they
 * end.
 */
#include "app/platform/win32_system.h"

#include "app/platform/win32/win32_services.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>
#include <qcorotimer.h>

#include <exception>
#include <memory>
#include <vector>

namespace tarnwick {

namespace {

win32::Root rootOf(RegistryRoot root) {
  return root == RegistryRoot::currentUser ? win32::Root::currentUser
                                           : win32::Root::localMachine;
}

// Keeps a missing value apart from an empty one: none stays none, while empty text becomes an
// empty QString inside the optional.
std::optional<QString> toQString(const std::optional<std::u16string> &text) {
  if (!text)
    return std::nullopt;
  return QString::fromStdU16String(*text);
}

} // namespace

std::unique_ptr<WindowsSystem> makeWindowsSystem() {
#ifdef _WIN32
  return std::make_unique<Win32System>();
#else
  return std::make_unique<NoWindowsSystem>();
#endif
}

#ifdef _WIN32
Win32System::Win32System() : Win32System(win32::systemApi()) {}
#endif

Win32System::Win32System(win32::Api &api, std::chrono::milliseconds pollInterval)
    : _api(api), _pollInterval(pollInterval) {}

// Drops the status of the read, so a missing value and a failed read both come back as none;
// readStoredString tells them apart.
std::optional<QString> Win32System::readRawString(RegistryRoot root, const QString &keyPath,
                                                  const QString &valueName) {
  return toQString(win32::readString(_api, rootOf(root), keyPath.toStdU16String(),
                                     valueName.toStdU16String(), false));
}

RegistryStringRead Win32System::readStoredString(RegistryRoot root, const QString &keyPath,
                                                const QString &valueName) {
  win32::Status status = win32::errorSuccess;
  const auto text = win32::readString(_api, rootOf(root), keyPath.toStdU16String(),
                                      valueName.toStdU16String(), false, &status);
  if (text)
    return {RegistryStringRead::State::present, QString::fromStdU16String(*text)};
  // Only the not-found answer counts as absent. Any other status, access denied for instance,
  // falls through to a default RegistryStringRead, whose state is unreadable.
  if (win32::isNotFound(status))
    return {RegistryStringRead::State::absent, QString()};
  return {};
}

std::optional<QString> Win32System::systemDirectory() {
  return toQString(win32::systemDirectory(_api));
}

// Differs from readRawString only in the last argument, which has Windows replace references such
// as %SystemRoot% before the text is returned.
std::optional<QString> Win32System::readExpandedString(RegistryRoot root, const QString &keyPath,
                                                       const QString &valueName) {
  return toQString(win32::readString(_api, rootOf(root), keyPath.toStdU16String(),
                                     valueName.toStdU16String(), true));
}

std::optional<std::uint32_t> Win32System::readDword(RegistryRoot root, const QString &keyPath,
                                                    const QString &valueName) {
  return win32::readDword(_api, rootOf(root), keyPath.toStdU16String(),
                          valueName.toStdU16String());
}

bool Win32System::writeUserExpandString(const QString &keyPath, const QString &valueName,
                                        const QString &value) {
  return win32::writeUserExpandString(_api, keyPath.toStdU16String(), valueName.toStdU16String(),
                                      value.toStdU16String());
}

void Win32System::broadcastEnvironmentChange() { win32::broadcastEnvironmentChange(_api); }

QCoro::Task<std::optional<std::uint32_t>> Win32System::runElevated(QString executable,
                                                                   QString arguments) {
  // Nothing of this object is read after the first wait: callers make a
  // Win32System wherever they need one, and it may be gone by then.
  const std::chrono::milliseconds pollInterval = _pollInterval;
  // `_api` is read here, before the first wait. ElevatedProcess keeps its own pointer to the table
  // for the later polls, so the table must outlive this task even though this object need not.
  auto process =
      win32::startElevated(_api, executable.toStdU16String(), arguments.toStdU16String());
  if (!process)
    co_return std::nullopt;
  // Polled with a zero time-out so the UI thread never blocks; the handle
  // is closed by `process` on every path.
  while (process->running())
    co_await QCoro::sleepFor(pollInterval);
  // finish() can answer none too, so a caller cannot tell a process that never started from one
  // whose exit code was unavailable.
  co_return process->finish();
}

bool Win32System::shellOpen(const QString &target) {
  return win32::shellOpen(_api, target.toStdU16String());
}

std::optional<QString> Win32System::protocolHandler(const QString &scheme) {
  return toQString(win32::protocolHandler(_api, scheme.toStdU16String()));
}

std::optional<std::uint64_t> Win32System::installedMemoryBytes() {
  return win32::installedMemoryBytes(_api);
}

QCoro::Task<bool> Win32System::buildCertificateChain(QByteArray der) {
  // The chain engine may go to the network: one worker of its own per call,
  // sharing nothing with the UI thread but copies of the bytes and result.
  // Awaited through a future, which also reports a worker that ended before
  // the wait began.
  struct Outcome {
    bool trusted = false;
    // Carries an exception of the worker as a plain value, so that it is rethrown in the awaiting
    // coroutine with its original type.
    std::exception_ptr error;
  };
  std::vector<std::uint8_t> bytes(der.begin(), der.end());
  // The lambda captures this pointer rather than `this`, because the Win32System may be gone while
  // the chain is still being built.
  win32::Api *api = &_api;
  // The pool lives in the coroutine frame and so outlasts the wait. Its destructor waits for
  // running jobs, but at the normal end the job has already delivered its result.
  const auto worker = std::make_unique<QThreadPool>();
  worker->setMaxThreadCount(1);
  QFuture<Outcome> running = QtConcurrent::run(worker.get(), [api, bytes = std::move(bytes)] {
    Outcome outcome;
    try {
      outcome.trusted = win32::buildCertificateChain(*api, bytes.data(), bytes.size());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  const Outcome outcome = co_await running;
  if (outcome.error)
    std::rethrow_exception(outcome.error);
  co_return outcome.trusted;
}

} // namespace tarnwick
