// The application's entry point, called by the host program with the
// engine's host struct. Until the studio's start-up exists it hands over a
// plain root and answers the lifecycle channel, so the window closes
// through the application's exit.
#include "app/platform/host_channels/window_close_handler.h"
#include "engine/binary_messenger.h"
#include "engine/tarnwick_engine_host.h"

#include <QPalette>
#include <QWidget>

TARNWICK_APP_MAIN(host) {
  if (!host || host->version != TARNWICK_ENGINE_HOST_VERSION || host->size < sizeof(TarnwickEngineHost))
    return 2;
  tarnwick::engine::setDefaultBinaryMessenger(host->messenger);
  tarnwick::installWindowCloseHandler(*host->messenger);

  auto *root = new QWidget;
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, QColor(0x18, 0x18, 0x1b));
  root->setPalette(palette);
  host->setRootWidget(host->context, root);
  return 0;
}
