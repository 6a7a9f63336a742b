// The Win32 function table over the system libraries. Windows only, Qt-free.

#include "app/platform/win32/win32_api.h"

#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace tarnwick::win32 {

// Forwards the calls of the Api interface, apart from allocate and release, to Windows functions
// found at run time, and turns a library or function that cannot be found into an ordinary failure
// value. A method asks bind for its function, bind takes the module from open, and open loads the
// DLL once; the result, null included, then stays in a static local of that method. Structs and
// text are passed on as reinterpreted pointers without copying, which works because the
// static_asserts tie the mirrored types to the Windows layouts. Callers reach the one shared table
// through systemApi.
static_assert(sizeof(ShellExecuteInfo) == sizeof(SHELLEXECUTEINFOW));
// Equal sizes could still hide fields that sit in different places, so the offsets of chosen
// members are compared as well.
static_assert(offsetof(ShellExecuteInfo, nShow) == offsetof(SHELLEXECUTEINFOW, nShow));
static_assert(offsetof(ShellExecuteInfo, hProcess) == offsetof(SHELLEXECUTEINFOW, hProcess));
static_assert(sizeof(MemoryStatusEx) == sizeof(MEMORYSTATUSEX));
static_assert(offsetof(MemoryStatusEx, ullTotalPhys) == offsetof(MEMORYSTATUSEX, ullTotalPhys));
static_assert(sizeof(CertChainPara) == sizeof(CERT_CHAIN_PARA));
static_assert(offsetof(CertChainPara, RequestedUsage) == offsetof(CERT_CHAIN_PARA, RequestedUsage));
static_assert(offsetof(CertUsageMatch, Usage) == offsetof(CERT_USAGE_MATCH, Usage));
static_assert(offsetof(CertEnhKeyUsage, rgpszUsageIdentifier) ==
              offsetof(CERT_ENHKEY_USAGE, rgpszUsageIdentifier));
// Windows allocates this struct and the mirror declares just its head, so the sizes are not
// compared; reading TrustStatus needs the offset to match.
static_assert(offsetof(CertChainContext, TrustStatus) == offsetof(CERT_CHAIN_CONTEXT, TrustStatus));
// Lets wide() reinterpret UTF-16 text in place.
static_assert(sizeof(char16_t) == sizeof(wchar_t));

namespace {

// A system library, opened from the system folder at its first use and
// kept for the life of the process.
struct Library {
  explicit Library(const wchar_t *name) : name(name) {}
  const wchar_t *name;
  // Makes open load the library a single time even when several threads ask at once. A once_flag
  // can be neither copied nor moved, so a Library stays where it was constructed.
  std::once_flag once;
  // Stays null when loading failed. There is no second attempt, because call_once counts a
  // callback that returns normally as done.
  HMODULE module = nullptr;
};

HMODULE open(Library &library) {
  std::call_once(library.once, [&] {
    // The flag limits the search to the System32 folder, so a DLL of the same name beside the
    // program or in the current directory is not picked up. The module is not freed again, which
    // keeps the function pointers cached by the methods valid.
    library.module = LoadLibraryExW(library.name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  });
  return library.module;
}

Library advapi32{L"advapi32.dll"};
Library kernel32{L"kernel32.dll"};
Library shell32{L"shell32.dll"};
Library shlwapi{L"shlwapi.dll"};
Library user32{L"user32.dll"};
Library crypt32{L"crypt32.dll"};

// Casts the exported function to Function without any check, so the alias passed in must match the
// real prototype and calling convention. A null module or an unknown name gives null, which the
// methods test before calling.
template <typename Function> Function bind(HMODULE module, const char *name) {
  if (!module)
    return nullptr;
  // Through a plain function pointer type: the one cast GCC accepts silently.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Each function is looked up at its first use and shared afterwards.
#define TARNWICK_BIND(library, name, type)                                                       \
  static const auto fn = bind<type>(open(library), name)

// A null text stays null, so optional arguments such as the directory of shellExecute keep their
// meaning.
const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

using RegGetValueFn = LSTATUS(WINAPI *)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
using RegSetKeyValueFn = LSTATUS(WINAPI *)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPCVOID, DWORD);
using CloseHandleFn = BOOL(WINAPI *)(HANDLE);
using GetExitCodeProcessFn = BOOL(WINAPI *)(HANDLE, LPDWORD);
using WaitForSingleObjectFn = DWORD(WINAPI *)(HANDLE, DWORD);
using GlobalMemoryStatusExFn = BOOL(WINAPI *)(LPMEMORYSTATUSEX);
using GetPhysicallyInstalledSystemMemoryFn = BOOL(WINAPI *)(PULONGLONG);
using GetSystemDirectoryFn = UINT(WINAPI *)(LPWSTR, UINT);
using ShellExecuteFn = HINSTANCE(WINAPI *)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
using ShellExecuteExFn = BOOL(WINAPI *)(SHELLEXECUTEINFOW *);
using AssocQueryStringFn = HRESULT(WINAPI *)(DWORD, DWORD, LPCWSTR, LPCWSTR, LPWSTR, DWORD *);
using SendMessageTimeoutFn = LRESULT(WINAPI *)(HWND, UINT, WPARAM, LPARAM, UINT, UINT,
                                               PDWORD_PTR);
using CertCreateCertificateContextFn = PCCERT_CONTEXT(WINAPI *)(DWORD, const BYTE *, DWORD);
using CertGetCertificateChainFn = BOOL(WINAPI *)(HCERTCHAINENGINE, PCCERT_CONTEXT, LPFILETIME,
                                                 HCERTSTORE, PCERT_CHAIN_PARA, DWORD, LPVOID,
                                                 PCCERT_CHAIN_CONTEXT *);
using CertFreeCertificateChainFn = VOID(WINAPI *)(PCCERT_CHAIN_CONTEXT);
using CertFreeCertificateContextFn = BOOL(WINAPI *)(PCCERT_CONTEXT);

// Returned by the registry methods when their function could not be bound. It is neither of the
// two codes isNotFound accepts, so a missing function is not taken for a missing key.
constexpr Status errorProcNotFound = 127;
// The same code as an HRESULT: the low part 0x7F is 127, and the set top bit makes the value
// negative, so it cannot equal errorSuccess.
constexpr HRESULT hresultProcNotFound = HRESULT(0x8007007F);

// Holds no data of its own: the state lives in the Library objects and in the static local of each
// method.
class SystemApi final : public Api {
public:
  // calloc supplies the zero fill the interface promises, which nativeText relies on for its
  // terminating NUL. Blocks must come back through release, which pairs them with free.
  void *allocate(std::size_t bytes) override { return std::calloc(1, bytes); }
  void release(void *block) override { std::free(block); }

  Status regGetValue(KeyHandle root, const char16_t *subKey, const char16_t *value, Dword flags,
                     Dword *type, void *data, Dword *dataBytes) override {
    // The static local is initialised on the first call, safely across threads. A null is kept
    // too, so a function that was missing once fails the same way on later calls.
    TARNWICK_BIND(advapi32, "RegGetValueW", RegGetValueFn);
    if (!fn)
      return errorProcNotFound;
    // With null data RegGetValueW just reports the size through dataBytes; readString makes such a
    // call before it allocates.
    return fn(reinterpret_cast<HKEY>(root), wide(subKey), wide(value), flags,
              reinterpret_cast<LPDWORD>(type), data, reinterpret_cast<LPDWORD>(dataBytes));
  }

  Status regSetKeyValue(KeyHandle root, const char16_t *subKey, const char16_t *value,
                        Dword type, const void *data, Dword dataBytes) override {
    TARNWICK_BIND(advapi32, "RegSetKeyValueW", RegSetKeyValueFn);
    if (!fn)
      return errorProcNotFound;
    return fn(reinterpret_cast<HKEY>(root), wide(subKey), wide(value), type, data, dataBytes);
  }

  bool closeHandle(Handle handle) override {
    TARNWICK_BIND(kernel32, "CloseHandle", CloseHandleFn);
    return fn && fn(handle);
  }

  bool getExitCodeProcess(Handle process, Dword *exitCode) override {
    TARNWICK_BIND(kernel32, "GetExitCodeProcess", GetExitCodeProcessFn);
    return fn && fn(process, reinterpret_cast<LPDWORD>(exitCode));
  }

  Dword waitForSingleObject(Handle handle, Dword milliseconds) override {
    TARNWICK_BIND(kernel32, "WaitForSingleObject", WaitForSingleObjectFn);
    // WAIT_FAILED differs from waitTimeout, so ElevatedProcess::running answers false when the
    // function is missing.
    return fn ? fn(handle, milliseconds) : WAIT_FAILED;
  }

  bool globalMemoryStatusEx(MemoryStatusEx *status) override {
    TARNWICK_BIND(kernel32, "GlobalMemoryStatusEx", GlobalMemoryStatusExFn);
    return fn && fn(reinterpret_cast<LPMEMORYSTATUSEX>(status));
  }

  bool getPhysicallyInstalledSystemMemory(std::uint64_t *kibibytes) override {
    TARNWICK_BIND(kernel32, "GetPhysicallyInstalledSystemMemory",
                  GetPhysicallyInstalledSystemMemoryFn);
    return fn && fn(reinterpret_cast<PULONGLONG>(kibibytes));
  }

  Dword getSystemDirectory(char16_t *buffer, Dword capacity) override {
    TARNWICK_BIND(kernel32, "GetSystemDirectoryW", GetSystemDirectoryFn);
    return fn ? Dword(fn(reinterpret_cast<LPWSTR>(buffer), UINT(capacity))) : 0;
  }

  std::intptr_t shellExecute(Handle window, const char16_t *verb, const char16_t *file,
                             const char16_t *parameters, const char16_t *directory,
                             int show) override {
    TARNWICK_BIND(shell32, "ShellExecuteW", ShellExecuteFn);
    // 0 lies in the range up to 32 that shellOpen treats as an error.
    if (!fn)
      return 0;
    return reinterpret_cast<std::intptr_t>(fn(static_cast<HWND>(window), wide(verb), wide(file),
                                              wide(parameters), wide(directory), show));
  }

  bool shellExecuteEx(ShellExecuteInfo *info) override {
    TARNWICK_BIND(shell32, "ShellExecuteExW", ShellExecuteExFn);
    // Windows writes hProcess straight into the caller's struct, so the layouts have to agree for
    // results as well as for inputs.
    return fn && fn(reinterpret_cast<SHELLEXECUTEINFOW *>(info));
  }

  Status assocQueryString(Dword flags, int what, const char16_t *assoc, const char16_t *extra,
                          char16_t *out, Dword *outChars) override {
    TARNWICK_BIND(shlwapi, "AssocQueryStringW", AssocQueryStringFn);
    if (!fn)
      return hresultProcNotFound;
    return fn(flags, DWORD(what), wide(assoc), wide(extra), reinterpret_cast<LPWSTR>(out),
              reinterpret_cast<DWORD *>(outChars));
  }

  std::intptr_t sendMessageTimeout(std::intptr_t window, unsigned message, std::uintptr_t wParam,
                                   std::intptr_t lParam, unsigned flags, unsigned timeoutMs,
                                   std::uintptr_t *result) override {
    TARNWICK_BIND(user32, "SendMessageTimeoutW", SendMessageTimeoutFn);
    if (!fn)
      return 0;
    return fn(reinterpret_cast<HWND>(window), message, WPARAM(wParam), LPARAM(lParam), flags,
              timeoutMs, reinterpret_cast<PDWORD_PTR>(result));
  }

  const void *certCreateCertificateContext(Dword encoding, const std::uint8_t *bytes,
                                           Dword length) override {
    TARNWICK_BIND(crypt32, "CertCreateCertificateContext", CertCreateCertificateContextFn);
    // A non-null context belongs to the caller and goes back through certFreeCertificateContext.
    return fn ? fn(encoding, bytes, length) : nullptr;
  }

  bool certGetCertificateChain(const void *engine, const void *context, const void *time,
                               const void *additionalStore, const CertChainPara *para,
                               Dword flags, void *reserved,
                               const CertChainContext **chain) override {
    TARNWICK_BIND(crypt32, "CertGetCertificateChain", CertGetCertificateChainFn);
    if (!fn)
      return false;
    // The const_casts bridge the interface's const pointers to the non-const parameters of the
    // Windows prototype. On success chain receives memory owned by Windows, to be given back
    // through certFreeCertificateChain.
    return fn(static_cast<HCERTCHAINENGINE>(const_cast<void *>(engine)),
              static_cast<PCCERT_CONTEXT>(context),
              static_cast<LPFILETIME>(const_cast<void *>(time)),
              static_cast<HCERTSTORE>(const_cast<void *>(additionalStore)),
              reinterpret_cast<PCERT_CHAIN_PARA>(const_cast<CertChainPara *>(para)), flags,
              reserved, reinterpret_cast<PCCERT_CHAIN_CONTEXT *>(chain));
  }

  void certFreeCertificateChain(const CertChainContext *chain) override {
    TARNWICK_BIND(crypt32, "CertFreeCertificateChain", CertFreeCertificateChainFn);
    if (fn)
      fn(reinterpret_cast<PCCERT_CHAIN_CONTEXT>(chain));
  }

  bool certFreeCertificateContext(const void *context) override {
    TARNWICK_BIND(crypt32, "CertFreeCertificateContext", CertFreeCertificateContextFn);
    return fn && fn(static_cast<PCCERT_CONTEXT>(context));
  }
};

#undef TARNWICK_BIND

} // namespace

Api &systemApi() {
  // Constructed on the first call, safely across threads, so callers can keep the reference for
  // the life of the process.
  static SystemApi api;
  return api;
}

} // namespace tarnwick::win32
