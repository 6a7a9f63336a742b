/*
 * Declares the Windows implementation of WindowsSystem, which forwards to the win32 services
 * through a function table it is given. An object is just a reference and an interval, so it is
 * cheap to make for a single call.
 */
#pragma once

#include "app/platform/windows_system.h"

#include <chrono>

namespace tarnwick {

namespace win32 {
// A forward declaration is enough for a reference, and it keeps the Win32 table out of the files
// that include this header.
class Api;
}

// WindowsSystem over the Win32 function table. Holds no state of its own:
// callers make one wherever they need it.
class Win32System final : public WindowsSystem {
public:
#ifdef _WIN32
  // Over the system libraries.
  Win32System();
#endif
  // Takes any table, a fake one included. `pollInterval` is the pause between two checks in
  // runElevated: with the default, an exit is noticed up to about 200 ms late.
  explicit Win32System(win32::Api &api,
                       std::chrono::milliseconds pollInterval = std::chrono::milliseconds(200));

  std::optional<QString> readRawString(RegistryRoot root, const QString &keyPath,
                                       const QString &valueName) override;
  RegistryStringRead readStoredString(RegistryRoot root, const QString &keyPath,
                                      const QString &valueName) override;
  std::optional<QString> readExpandedString(RegistryRoot root, const QString &keyPath,
                                            const QString &valueName) override;
  std::optional<std::uint32_t> readDword(RegistryRoot root, const QString &keyPath,
                                         const QString &valueName) override;
  bool writeUserExpandString(const QString &keyPath, const QString &valueName,
                             const QString &value) override;
  void broadcastEnvironmentChange() override;
  // The strings come by value so that the coroutine frame owns them; references could dangle once
  // the task is suspended.
  QCoro::Task<std::optional<std::uint32_t>> runElevated(QString executable,
                                                        QString arguments) override;
  bool shellOpen(const QString &target) override;
  std::optional<QString> protocolHandler(const QString &scheme) override;
  std::optional<std::uint64_t> installedMemoryBytes() override;
  QCoro::Task<bool> buildCertificateChain(QByteArray der) override;
  std::optional<QString> systemDirectory() override;

private:
  // Borrowed, not owned.
  win32::Api &_api;
  std::chrono::milliseconds _pollInterval;
};

} // namespace tarnwick
