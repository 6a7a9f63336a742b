/*
 * Turns a library path into a callable entry point, or into a failure carrying that path and a
 * reason. The checks run in order: file, load, version, entry symbol. The first one that fails
 * ends the attempt.
 */
#include "engine/host/app_loader.h"

#include <QFileInfo>
#include <QLibrary>

namespace tarnwick::engine {

std::variant<TarnwickAppMain, AppLoadFailure> loadApp(const QString &library) {
  const auto failure = [&](QString reason) { return AppLoadFailure{library, std::move(reason)}; };
  if (!QFileInfo(library).isFile())
    return failure(QStringLiteral("no such library"));
  // Never unloaded: the QLibrary object may go, the code stays.
  QLibrary loaded(library);
  loaded.setLoadHints(QLibrary::PreventUnloadHint);
  if (!loaded.load())
    return failure(loaded.errorString());
  const auto *version =
      reinterpret_cast<const std::uint32_t *>(loaded.resolve("tarnwick_app_engine_version"));
  if (!version)
    return failure(QStringLiteral("no engine version (tarnwick_app_engine_version)"));
  // The version is compared before the entry point is looked up, so an application built for
  // another version never gets to run its entry.
  if (*version != TARNWICK_ENGINE_HOST_VERSION)
    return failure(QStringLiteral("built for engine version %1, this host has %2")
                       .arg(*version)
                       .arg(TARNWICK_ENGINE_HOST_VERSION));
  const auto entry = reinterpret_cast<TarnwickAppMain>(loaded.resolve("tarnwick_app_main"));
  if (!entry)
    return failure(QStringLiteral("no entry point (tarnwick_app_main)"));
  return entry;
}

} // namespace tarnwick::engine
