// The application's entry point, called by the host program with the
// engine's host struct. The host needs a root before this returns, so an
// empty one goes now and the start-up fills it.
#include "app/startup/studio_start.h"
#include "core/async/async.h"
#include "engine/binary_messenger.h"
#include "engine/tarnwick_engine_host.h"
#include "engine/texture_registry.h"
#include "kest/src/utils/fonts.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

TARNWICK_APP_MAIN(host) {
  if (!host || host->version != TARNWICK_ENGINE_HOST_VERSION || host->size < sizeof(TarnwickEngineHost))
    return 2;
  tarnwick::engine::setDefaultBinaryMessenger(host->messenger);
  tarnwick::engine::setTextureRegistry(host->textures);
  // The kit's text faces and its icon font come with the studio.
  const QStringList missing = kest::loadKitFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/data/fonts"));
  if (!missing.isEmpty())
    qWarning("The studio's fonts are missing: %s", qPrintable(missing.join(QStringLiteral(", "))));

  auto *root = new QWidget;
  auto *layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  host->setRootWidget(host->context, root);
  tarnwick::detach(tarnwick::startStudioInto(root), QStringLiteral("studio start"));
  return 0;
}
