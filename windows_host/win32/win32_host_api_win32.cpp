// The host program's Win32 table over the system libraries (Windows only).
#include "windows_host/win32/win32_host_api.h"

#include <windows.h>

#include <dwmapi.h>
#include <inspectable.h>
#include <roapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winstring.h>

#include <cstdio>
#include <iostream>

namespace tarnwick::host::win32 {

namespace {

// The pointer casts between the two character types below depend on equal size, which holds on
// Windows, where wchar_t is a UTF-16 unit.
static_assert(sizeof(char16_t) == sizeof(wchar_t));

const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// The Windows Runtime interfaces of the toast, declared by their ABI
// (mingw-w64 has no headers for them).
struct IXmlDocumentIOAbi : IInspectable {
  // Calls go by position in the virtual table, so the methods of these interfaces must keep the
  // order of the system's ABI. Methods after the last one used can be left out.
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
struct IToastNotifierAbi : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IInspectable *notification) = 0;
};
struct IToastNotificationManagerStaticsAbi : IInspectable {
  // Not called here, but it must stay: it holds the slot before CreateToastNotifierWithId, and
  // without it that call would land on the wrong function.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifierAbi **notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifierAbi **notifier) = 0;
};
struct IToastNotificationFactoryAbi : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable *document, IInspectable **toast) = 0;
};

constexpr GUID kIXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr GUID kIXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr GUID kIToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
constexpr GUID kIToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};

// A Windows Runtime string for the length of a call.
class RuntimeString {
public:
  // `text` must not be null, because wcslen reads it. An empty text also ends up as a null handle,
  // since the Windows Runtime represents the empty string that way.
  explicit RuntimeString(const wchar_t *text) {
    if (FAILED(WindowsCreateString(text, static_cast<UINT32>(wcslen(text)), &_string)))
      _string = nullptr;
  }
  ~RuntimeString() {
    if (_string)
      WindowsDeleteString(_string);
  }
  // Not copyable, since two owners would delete the same string twice.
  RuntimeString(const RuntimeString &) = delete;
  RuntimeString &operator=(const RuntimeString &) = delete;
  HSTRING get() const { return _string; }

private:
  HSTRING _string = nullptr;
};

// Takes the pointer by reference and nulls it, so a released object cannot be released again, and
// accepts null for steps that were not reached.
template <typename T> void release(T *&object) {
  if (object)
    object->Release();
  object = nullptr;
}

// Obtained at first use and kept for the process.
template <typename T> T *activationFactory(const wchar_t *className, const GUID &iid) {
  RuntimeString name(className);
  T *factory = nullptr;
  // The factory comes back with a reference of its own, which the caller holds; the name is needed
  // only during the call.
  if (!name.get() || FAILED(RoGetActivationFactory(name.get(), iid, reinterpret_cast<void **>(&factory))))
    return nullptr;
  return factory;
}

bool showToast(const wchar_t *appId, const wchar_t *xml) {
  // Function statics, so the lookup runs once, on the first toast. A null result is kept too, and
  // every later call then answers false at the check below.
  static auto *manager = activationFactory<IToastNotificationManagerStaticsAbi>(
      L"Windows.UI.Notifications.ToastNotificationManager", kIToastNotificationManagerStatics);
  static auto *toastFactory = activationFactory<IToastNotificationFactoryAbi>(
      L"Windows.UI.Notifications.ToastNotification", kIToastNotificationFactory);
  if (!manager || !toastFactory)
    return false;
  RuntimeString documentClass(L"Windows.Data.Xml.Dom.XmlDocument");
  RuntimeString text(xml);
  RuntimeString id(appId);
  // Because an empty string has a null handle, an empty `appId` or `xml` is turned away here like
  // a failed creation.
  if (!documentClass.get() || !text.get() || !id.get())
    return false;
  IInspectable *instance = nullptr;
  IXmlDocumentIOAbi *io = nullptr;
  IInspectable *document = nullptr;
  IInspectable *toast = nullptr;
  IToastNotifierAbi *notifier = nullptr;
  // Each step uses what the one before it produced, and the first failure stops the chain with the
  // later pointers still null. The document is queried twice: one interface loads the text, the
  // other is the one the toast factory accepts.
  bool shown = SUCCEEDED(RoActivateInstance(documentClass.get(), &instance)) &&
               SUCCEEDED(instance->QueryInterface(kIXmlDocumentIO, reinterpret_cast<void **>(&io))) &&
               SUCCEEDED(io->LoadXml(text.get())) &&
               SUCCEEDED(instance->QueryInterface(kIXmlDocument, reinterpret_cast<void **>(&document))) &&
               SUCCEEDED(toastFactory->CreateToastNotification(document, &toast)) &&
               SUCCEEDED(manager->CreateToastNotifierWithId(id.get(), &notifier)) &&
               SUCCEEDED(notifier->Show(toast));
  // Runs on success and failure alike, in reverse order of creation. The two factories are left
  // out, as the statics keep them.
  release(notifier);
  release(toast);
  release(document);
  release(io);
  release(instance);
  return shown;
}

// Forwards the table to the system. Handles are plain void pointers outside and are cast back to
// HWND here; a BOOL becomes a bool by comparing with 0, and the calls returning HRESULT pass their
// code through.
class SystemApi final : public Api {
public:
  Handle createMutex(const char16_t *name) override { return CreateMutexW(nullptr, FALSE, wide(name)); }
  Dword lastError() override { return GetLastError(); }
  bool attachParentConsole() override { return AttachConsole(ATTACH_PARENT_PROCESS) != 0; }
  bool isDebuggerPresent() override { return IsDebuggerPresent() != 0; }
  bool allocConsole() override { return AllocConsole() != 0; }
  void reopenStandardStreamsOnConsole() override {
    FILE *unused = nullptr;
    // Each stream is made unbuffered only once its reopening succeeded, so that output shows on
    // the console at once. One stream failing does not keep the other from being tried.
    if (freopen_s(&unused, "CONOUT$", "w", stdout) == 0)
      std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) == 0)
      std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Keeps the C++ streams going through the C ones, so std::cout and std::cerr write to the
    // console just opened.
    std::ios::sync_with_stdio(true);
  }
  int wideToUtf8(const char16_t *text, int length, char *out, int outBytes) override {
    // With `outBytes` 0 the call writes nothing and returns the size needed, which the two-pass
    // conversion in win32_host.cpp uses. The flag makes an unpaired surrogate return 0 instead of
    // a replacement character.
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide(text), length, out, outBytes, nullptr, nullptr);
  }
  const char16_t *commandLine() override { return reinterpret_cast<const char16_t *>(GetCommandLineW()); }
  std::uint64_t tickCount64() override { return GetTickCount64(); }

  char16_t **commandLineToArgv(const char16_t *commandLine, int *count) override {
    return reinterpret_cast<char16_t **>(CommandLineToArgvW(wide(commandLine), count));
  }
  void localFree(void *block) override { LocalFree(block); }
  HResult setCurrentProcessAppUserModelId(const char16_t *id) override {
    return SetCurrentProcessExplicitAppUserModelID(wide(id));
  }
  HResult localAppDataFolder(char16_t **path) override {
    // Starts as null and is handed out even on failure, so the caller always has a defined pointer
    // to give to coTaskMemFree.
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    *path = reinterpret_cast<char16_t *>(folder);
    return result;
  }
  void coTaskMemFree(void *block) override { CoTaskMemFree(block); }

  Hwnd findWindow(const char16_t *windowClass, const char16_t *title) override {
    return FindWindowW(wide(windowClass), wide(title));
  }
  bool isIconic(Hwnd window) override { return IsIconic(static_cast<HWND>(window)) != 0; }
  bool showWindow(Hwnd window, int command) override { return ShowWindow(static_cast<HWND>(window), command) != 0; }
  bool setForegroundWindow(Hwnd window) override { return SetForegroundWindow(static_cast<HWND>(window)) != 0; }
  bool shutdownBlockReasonCreate(Hwnd window, const char16_t *reason) override {
    return ShutdownBlockReasonCreate(static_cast<HWND>(window), wide(reason)) != 0;
  }
  bool shutdownBlockReasonDestroy(Hwnd window) override {
    return ShutdownBlockReasonDestroy(static_cast<HWND>(window)) != 0;
  }
  Dword waitForInput(Dword milliseconds) override {
    // Without handles, input gives 0 and a timeout gives 258 (`waitTimeout`). Only the calling
    // thread's queue counts.
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
  }
  bool dispatchQueuedMessage() override {
    MSG message;
    // The null window takes messages for any window of the calling thread, so this has to run on
    // the thread that owns the windows.
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
  }

  bool readUserDword(const char16_t *key, const char16_t *value, Dword *data) override {
    // In and out: the buffer's size going in, the bytes stored coming out.
    DWORD bytes = sizeof(DWORD);
    // A local, so `data` keeps the caller's value when the read fails. A value of a type other
    // than DWORD counts as a failure through the flag below.
    DWORD read = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key), wide(value), RRF_RT_REG_DWORD, nullptr, &read, &bytes) !=
        ERROR_SUCCESS)
      return false;
    *data = read;
    return true;
  }

  HResult dwmSetWindowAttribute(Hwnd window, Dword attribute, const void *value, Dword bytes) override {
    return DwmSetWindowAttribute(static_cast<HWND>(window), attribute, value, bytes);
  }
  HResult dwmEnableBlurBehind(Hwnd window, bool enable) override {
    // The rectangle lies above and to the left of the window's origin, so it covers none of its
    // pixels: no blur appears, while DWM still honours the window's alpha.
    HRGN region = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = enable ? TRUE : FALSE;
    blur.hRgnBlur = region;
    blur.fTransitionOnMaximized = FALSE;
    const HRESULT result = DwmEnableBlurBehindWindow(static_cast<HWND>(window), &blur);
    // DWM does not take over the region, so it is deleted here once the call is done.
    if (region)
      DeleteObject(region);
    return result;
  }

  bool showToastXml(const char16_t *appId, const char16_t *xml) override { return showToast(wide(appId), wide(xml)); }
};

} // namespace

Api &systemApi() {
  // Built on the first call and shared from then on. It has no data members, so callers share no
  // state through it.
  static SystemApi api;
  return api;
}

} // namespace tarnwick::host::win32
