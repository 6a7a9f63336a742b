#pragma once

// The Windows services over a table of Win32 functions. Qt-free so that it
// cross-compiles for Windows, and portable so that tests drive it with a
// fake table. Every native buffer is allocated through the table and
// released on every path, exceptions included.

#include "app/platform/win32/win32_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::win32 {

enum class Root { currentUser, localMachine };

// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE as Windows defines them: the
// 32-bit constant sign-extended to pointer size.
KeyHandle rootHandle(Root root);

// Native memory from the table, released when the buffer goes.
class NativeBuffer {
public:
  NativeBuffer(Api &api, std::size_t bytes);
  ~NativeBuffer();
  NativeBuffer(NativeBuffer &&other) noexcept;
  NativeBuffer(const NativeBuffer &) = delete;
  NativeBuffer &operator=(const NativeBuffer &) = delete;
  NativeBuffer &operator=(NativeBuffer &&) = delete;

  void *data() const { return _data; }
  std::size_t size() const { return _size; }
  template <typename T> T *as() const { return static_cast<T *>(_data); }

private:
  Api &_api;
  void *_data;
  std::size_t _size;
};

// A NUL-terminated UTF-16 copy of `text` in native memory.
NativeBuffer nativeText(Api &api, std::u16string_view text);
// The UTF-16 text in `units` up to the first NUL (or `maxUnits`).
std::u16string decodeText(const char16_t *units, std::size_t maxUnits);

// A registry string value; `expand` makes Windows expand REG_EXPAND_SZ data.
// Without a value, `status` (when given) holds the last answer of Windows.
std::optional<std::u16string> readString(Api &api, Root root, std::u16string_view keyPath,
                                         std::u16string_view valueName, bool expand,
                                         Status *status = nullptr);
// The answer for a key or value that does not exist.
bool isNotFound(Status status);
// The system folder ("C:\Windows\System32"), or none.
std::optional<std::u16string> systemDirectory(Api &api);
std::optional<Dword> readDword(Api &api, Root root, std::u16string_view keyPath,
                               std::u16string_view valueName);
bool writeUserExpandString(Api &api, std::u16string_view keyPath, std::u16string_view valueName,
                           std::u16string_view value);
void broadcastEnvironmentChange(Api &api);
bool shellOpen(Api &api, std::u16string_view target);
std::optional<std::u16string> protocolHandler(Api &api, std::u16string_view scheme);
std::optional<std::uint64_t> installedMemoryBytes(Api &api);
// Builds the chain of a DER certificate for server authentication; true
// when Windows trusts it. May block for seconds (network): call it off the
// UI thread.
bool buildCertificateChain(Api &api, const std::uint8_t *der, std::size_t length);

// The process started by `startElevated`; its handle is closed when this
// goes, whatever happened.
class ElevatedProcess {
public:
  ElevatedProcess(Api &api, Handle process) : _api(&api), _process(process) {}
  ~ElevatedProcess() { close(); }
  ElevatedProcess(ElevatedProcess &&other) noexcept;
  ElevatedProcess(const ElevatedProcess &) = delete;
  ElevatedProcess &operator=(const ElevatedProcess &) = delete;
  ElevatedProcess &operator=(ElevatedProcess &&) = delete;

  // True while the process has not ended (a zero-time-out wait timed out).
  bool running();
  // The exit code, read as an unsigned number, or none; closes the handle.
  std::optional<Dword> finish();

private:
  void close();

  Api *_api;
  Handle _process;
};

// Starts `executable` through the elevation prompt, hidden; none when the
// prompt was declined or no process handle came back.
std::optional<ElevatedProcess> startElevated(Api &api, std::u16string_view executable,
                                             std::u16string_view arguments);

} // namespace tarnwick::win32
