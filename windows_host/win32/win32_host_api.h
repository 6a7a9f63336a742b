#pragma once

// The Win32 calls of the host program, as a table the logic in
// win32_host.cpp runs over. Windows builds fill it from the system
// (win32_host_api_win32.cpp); tests fill it with fakes. No Qt and no Windows
// header here.

#include <cstdint>

namespace tarnwick::host::win32 {

using Dword = std::uint32_t;
using HResult = std::int32_t;
using Handle = void *;
using Hwnd = void *;

constexpr Dword errorAlreadyExists = 183;
constexpr int swRestore = 9;
constexpr Dword waitTimeout = 258;

// Window styles of the compact window.
constexpr std::intptr_t wsCaption = 0x00C00000;
constexpr std::intptr_t wsMaximizeBox = 0x00010000;
constexpr std::intptr_t wsPopup = static_cast<std::intptr_t>(0x80000000u);
constexpr std::intptr_t wsThickFrame = 0x00040000;

// DWM window attributes.
constexpr Dword dwmwaNcRenderingPolicy = 2;
constexpr Dword dwmwaUseImmersiveDarkMode = 20;
constexpr Dword dwmwaWindowCornerPreference = 33;

class Api {
public:
  virtual ~Api() = default;

  // kernel32
  virtual Handle createMutex(const char16_t *name) = 0; // not owned, no security attributes
  virtual Dword lastError() = 0;
  virtual bool attachParentConsole() = 0;
  virtual bool isDebuggerPresent() = 0;
  virtual bool allocConsole() = 0;
  // Reopens the runtime's standard output and error on "CONOUT$" and has
  // the streams follow them.
  virtual void reopenStandardStreamsOnConsole() = 0;
  // WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, ...).
  virtual int wideToUtf8(const char16_t *text, int length, char *out, int outBytes) = 0;
  virtual const char16_t *commandLine() = 0;
  virtual std::uint64_t tickCount64() = 0;

  // shell32, ole32
  virtual char16_t **commandLineToArgv(const char16_t *commandLine, int *count) = 0;
  virtual void localFree(void *block) = 0;
  virtual HResult setCurrentProcessAppUserModelId(const char16_t *id) = 0;
  virtual HResult localAppDataFolder(char16_t **path) = 0; // SHGetKnownFolderPath
  virtual void coTaskMemFree(void *block) = 0;

  // user32
  virtual Hwnd findWindow(const char16_t *windowClass, const char16_t *title) = 0;
  virtual bool isIconic(Hwnd window) = 0;
  virtual bool showWindow(Hwnd window, int command) = 0;
  virtual bool setForegroundWindow(Hwnd window) = 0;
  virtual bool shutdownBlockReasonCreate(Hwnd window, const char16_t *reason) = 0;
  virtual bool shutdownBlockReasonDestroy(Hwnd window) = 0;
  // MsgWaitForMultipleObjects without handles for any input.
  virtual Dword waitForInput(Dword milliseconds) = 0;
  // PeekMessageW with PM_REMOVE, then TranslateMessage and DispatchMessageW;
  // false when no message was queued.
  virtual bool dispatchQueuedMessage() = 0;

  // advapi32: a DWORD value under HKEY_CURRENT_USER; false when unreadable.
  virtual bool readUserDword(const char16_t *key, const char16_t *value, Dword *data) = 0;

  // dwmapi, gdi32
  virtual HResult dwmSetWindowAttribute(Hwnd window, Dword attribute, const void *value, Dword bytes) = 0;
  // DwmEnableBlurBehindWindow with an empty region (DWM_BB_ENABLE |
  // DWM_BB_BLURREGION); the region is made and deleted around the call.
  virtual HResult dwmEnableBlurBehind(Hwnd window, bool enable) = 0;

  // Windows Runtime: loads `xml` into an XmlDocument and shows it as a toast
  // of the notifier for `appId`; false on any failure.
  virtual bool showToastXml(const char16_t *appId, const char16_t *xml) = 0;
};

#ifdef _WIN32
// The table over the system libraries.
Api &systemApi();
#endif

} // namespace tarnwick::host::win32
