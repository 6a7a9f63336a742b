#include "app/util/open_url.h"

#include "app/platform/host_channels/studio_notifications.h"
#include "core/async/async.h"

#include <QCoreApplication>
#include <QProcess>


#ifdef _WIN32
#include "app/platform/win32_system.h"
#endif

#ifndef TARNWICK_MAKER_SITE
#define TARNWICK_MAKER_SITE "https://brevix.dev"
#endif

namespace tarnwick {

namespace {

bool isWebAddress(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QCoro::Task<bool> openUrl(QUrl url, HostPlatform host) {
  if (!isWebAddress(url))
    co_return false;
  QString program;
  switch (host.os()) {
  case HostOs::linux:
    program = QStringLiteral("xdg-open");
    break;
  case HostOs::macos:
    program = QStringLiteral("/usr/bin/open");
    break;
  case HostOs::windows:
#ifdef _WIN32
    co_return Win32System().shellOpen(url.toString(QUrl::FullyEncoded));
#else
    // Nothing to run for a Windows host on the other systems.
    co_return false;
#endif
  }
  auto *process = new QProcess();
  process->setProgram(program);
  // The address is one argument; no shell ever sees it.
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  // Started without blocking the UI thread: either `started` or a failed
  // start follows from the event loop.
  OneShot<bool> started;
  QObject::connect(process, &QProcess::started, process, [started] { started.settle(true); });
  QObject::connect(process, &QProcess::errorOccurred, process, [started](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      started.settle(false);
  });
  process->start();
  const bool began = co_await started;
  if (began) {
    QCoro::Task<bool> running = waitForSignal(process, &QProcess::finished, std::chrono::seconds(30));
    co_await running;
  }
  if (process->state() != QProcess::NotRunning) {
    // A handler that keeps running is left alone; clean up when it ends.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->setParent(QCoreApplication::instance());
    co_return true;
  }
  // xdg-open ends with a failure when no browser takes the address.
  const bool opened = began && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  process->deleteLater();
  co_return opened;
}

QCoro::Task<void> openLink(QUrl url, HostPlatform host) {
  QCoro::Task<bool> opening = openUrl(url, host);
  if (co_await opening)
    co_return;
  QCoro::Task<> telling = StudioNotifications::show(
      QStringLiteral("Could not open ") + url.toString(QUrl::FullyEncoded) + QStringLiteral("."), true);
  co_await telling;
}

const QUrl &kPromptGeneratorUrl() {
  static const QUrl url(QStringLiteral(TARNWICK_MAKER_SITE "/start-prompt"));
  return url;
}

} // namespace tarnwick
