/*
 * Finds the terminal library on disk, loads it and forwards each call to the export of the
 * matching name. openPtyLibraryPath() picks a path from the candidates, and the constructor loads
 * the path it is given. A load failure therefore shows at construction, while a missing export
 * shows at the first call that needs it, except for the abandon export, which the constructor
 * looks up. Status codes and error records pass through unread, so callers must check them.
 */
#include "ptyrelay/src/internal/ptyrelay_bindings.h"

#include "ptyrelay/src/internal/logging_p.h"

#include "ptyrelay/src/pty_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace tarnwick::ptyrelay {
namespace {

// The folder of the shared library (or program) this code is linked into.
QString ownModuleFolder() {
#if !defined(_WIN32)
  Dl_info info{};
  // dladdr reports the file that contains the given address, so a function of this module leads to
  // the module's own path. Windows skips this and gets an empty folder, which leaves the
  // executable's folder as the only default candidate.
  if (dladdr(reinterpret_cast<const void *>(&ptyrelayLibraryName), &info) && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
  return {};
}

} // namespace

QString ptyrelayLibraryName() {
#if defined(_WIN32)
  return QStringLiteral("ptyrelay.dll");
#else
  return QStringLiteral("libptyrelay.so");
#endif
}

QStringList ptyrelayLibraryCandidates() {
  const QString configured = qEnvironmentVariable("PTYRELAY_LIBRARY");
  // An override is the sole candidate even when no such file exists, so a wrong path fails to load
  // instead of falling back to another copy.
  if (!configured.isEmpty())
    return {configured};
  QStringList candidates;
  const QString own = ownModuleFolder();
  if (!own.isEmpty())
    candidates << QDir(own).filePath(ptyrelayLibraryName());
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(ptyrelayLibraryName());
  // Both folders are the same when this code is linked into the executable itself; the path is
  // then listed once.
  if (!candidates.contains(beside))
    candidates << beside;
  return candidates;
}

QString openPtyLibraryPath() {
  const QStringList candidates = ptyrelayLibraryCandidates();
  for (const QString &candidate : candidates)
    if (QFileInfo::exists(candidate))
      return candidate;
  // The list always holds at least one path, so first() is valid. Returning a missing path lets
  // the constructor report the library as missing.
  return candidates.first();
}

PtyrelayBindings::PtyrelayBindings(const QString &path)
    : _path(path), _library(std::make_unique<QLibrary>(path)) {
  if (!_library->load()) {
    // Only chooses the wording: a file that exists but fails to load is reported differently from
    // an absent one.
    const bool present = QFileInfo::exists(path);
    qCWarning(ptyrelayLog).noquote() << "cannot load the pty library" << path << ":" << _library->errorString();
    throw PtyLibraryUnavailable(
        QStringLiteral("Tarnwick's terminal library (%1) %2. Reinstall Tarnwick to use the terminal.")
            .arg(QFileInfo(path).fileName(),
                 present ? QStringLiteral("could not be loaded") : QStringLiteral("is missing")));
  }
  // A session's destructor abandons it and must not fail on a lookup.
  resolve(_abandon, "pty_session_abandon");
}

// A null slot means not looked up yet; a failed lookup leaves it null, so the next call tries
// again and throws again. The slot's type supplies the signature and the cast checks nothing, so
// name must be the export that the slot was declared from.
template <typename Fn> Fn PtyrelayBindings::resolve(Fn &slot, const char *name) {
  if (!slot) {
    slot = reinterpret_cast<Fn>(_library->resolve(name));
    if (!slot)
      throw PtyArgumentError(QStringLiteral("symbolName"), QStringLiteral("is not exported by ptyrelay"),
                             QString::fromLatin1(name));
  }
  return slot;
}

intptr_t PtyrelayBindings::initEventPosting(const ::PtyEventPosting *posting) {
  return resolve(_init, "pty_init_event_posting")(posting);
}
int32_t PtyrelayBindings::start(const ::PtySpawnOptions *options, ::PtySession **session, ::PtyError *error) {
  return resolve(_start, "pty_session_start")(options, session, error);
}
int64_t PtyrelayBindings::pid(::PtySession *session) { return resolve(_pid, "pty_session_pid")(session); }
int32_t PtyrelayBindings::tryWrite(::PtySession *session, uint64_t token, const void *bytes,
                                   uint64_t length, ::PtyError *error) {
  return resolve(_tryWrite, "pty_session_try_write")(session, token, bytes, length, error);
}
void PtyrelayBindings::ackOutput(::PtySession *session, uint64_t count) {
  resolve(_ackOutput, "pty_session_ack_output")(session, count);
}
int32_t PtyrelayBindings::resize(::PtySession *session, ::PtySize size, ::PtyError *error) {
  return resolve(_resize, "pty_session_resize")(session, size, error);
}
int32_t PtyrelayBindings::kill(::PtySession *session, ::PtyError *error) {
  return resolve(_kill, "pty_session_kill")(session, error);
}
int32_t PtyrelayBindings::sendSignal(::PtySession *session, int32_t signal, ::PtyError *error) {
  return resolve(_sendSignal, "pty_session_send_signal")(session, signal, 0, error);
}
void PtyrelayBindings::discardOutput(::PtySession *session) {
  resolve(_discardOutput, "pty_session_discard_output")(session);
}
void PtyrelayBindings::beginClose(::PtySession *session) {
  resolve(_beginClose, "pty_session_begin_close")(session);
}
void PtyrelayBindings::release(::PtySession *session) {
  resolve(_release, "pty_session_release")(session);
}
// The slot is filled since construction, so this call never reaches the throwing branch of
// resolve().
void PtyrelayBindings::abandon(::PtySession *session) {
  resolve(_abandon, "pty_session_abandon")(session);
}
void PtyrelayBindings::debugGetStats(::PtyDebugStats *stats) {
  resolve(_debugGetStats, "pty_debug_get_stats")(stats);
}

} // namespace tarnwick::ptyrelay
