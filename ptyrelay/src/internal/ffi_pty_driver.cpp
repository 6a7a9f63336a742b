/*
 * Starts PTY sessions through the native library. spawn() checks the options, makes sure the
 * library is loaded and has its event posting, opens an event pump, then fills a C record that
 * borrows local buffers and starts the native session from it. Handle, pump and shared bindings
 * pass to an FfiPtySession, which reaches the caller only once its spawn wait has succeeded. The
 * bindings and the initialised flag belong to one process-wide instance.
 */
#include "ptyrelay/src/internal/ffi_pty_driver.h"

#include "ptyrelay/src/internal/ffi_pty_session.h"
#include "ptyrelay/src/internal/native_event_pump.h"
#include "ptyrelay/src/internal/native_port_registry.h"
#include "ptyrelay/src/internal/ptyrelay_bindings.h"
#include "ptyrelay/src/pty_exception.h"

#include <QByteArray>

#include <vector>

namespace tarnwick::ptyrelay {
namespace {

// NUL-terminated UTF-8 copies and the pointer array over them (NULL last).
struct TextArray {
  std::vector<QByteArray> texts;
  std::vector<const char *> pointers;

  void add(const QString &text) { texts.push_back(text.toUtf8()); }
  // Call it once, after the last add: a second call would append the pointers again behind the
  // first NULL. With two texts the array holds three entries while count() gives 2.
  const char *const *finish() {
    for (const QByteArray &text : texts)
      pointers.push_back(text.constData());
    pointers.push_back(nullptr);
    return pointers.data();
  }
  int32_t count() const { return int32_t(texts.size()); }
};

} // namespace

FfiPtyDriver &FfiPtyDriver::instance() {
  static FfiPtyDriver driver;
  return driver;
}

PtyrelayBindings &FfiPtyDriver::bindings() {
  if (!_bindings)
    _bindings = std::make_shared<PtyrelayBindings>(openPtyLibraryPath());
  return *_bindings;
}

void FfiPtyDriver::ensureInitialized() {
  if (_initialized)
    return;
  const PtyEventPosting *posting =
      _testPosting ? _testPosting : NativePortRegistry::instance().posting();
  if (bindings().initEventPosting(posting) != 0)
    throw PtyStateError(QStringLiteral("Failed to initialize native PTY bindings"));
  // Reached only on success; after a failure the flag stays false and the next spawn hands the
  // posting over again.
  _initialized = true;
}

QCoro::Task<std::shared_ptr<PtySession>> FfiPtyDriver::spawn(PtySpawnOptions options) {
  options.validate();
  ensureInitialized();
  const std::map<QString, QString> environment = buildEnvironment(options.environment);
  const std::shared_ptr<NativeEventPump> pump = NativeEventPump::open();

  // Everything the record points to lives until the start returns; a failed
  // start closes the port with the pump.
  ::PtySession *handle = nullptr;
  {
    const QByteArray executable = options.executable.toUtf8();
    const QByteArray workingDirectory = options.workingDirectory.toUtf8();
    TextArray argv;
    for (const QString &argument : options.arguments)
      argv.add(argument);
    TextArray env;
    for (const auto &[name, value] : environment)
      env.add(name + QLatin1Char('=') + value);

    ::PtySpawnOptions record{};
    record.executable = executable.constData();
    record.argc = argv.count();
    record.argv = argv.finish();
    record.envc = env.count();
    record.env = env.finish();
    record.workingDirectory = workingDirectory.constData();
    record.inputQueueCapacity = uint64_t(options.inputQueueCapacity);
    record.outputCreditWindow = uint64_t(options.outputCreditWindow);
    record.port = pump->port();
    record.size = ::PtySize{options.size.rows, options.size.columns, 0, 0};
    ::PtyError error{};
    if (bindings().start(&record, &handle, &error) == 0 || !handle)
      throw PtySpawnException(QStringLiteral("Starting PTY session failed"), readNativeError(error));
  }

  const auto session = std::make_shared<FfiPtySession>(_bindings, handle, pump);
  session->attach();
  std::exception_ptr failure;
  try {
    co_await session->waitForSpawn();
  } catch (...) {
    failure = std::current_exception();
  }
  // C++ forbids co_await inside a catch handler, so the exception is kept and the close awaited
  // out here. The caller sees the spawn's own error, and only after the close has finished.
  if (failure) {
    co_await session->close();
    std::rethrow_exception(failure);
  }
  co_return session;
}

} // namespace tarnwick::ptyrelay
