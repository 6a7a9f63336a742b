#pragma once

// The Win32 functions the studio calls, as a table the service logic runs
// over. Windows builds fill it from the system libraries
// (win32_api_win32.cpp); tests on any system fill it with fakes. No Qt and
// no Windows header here: the types below have the layout of the Windows
// ones on 64-bit Windows, which win32_api_win32.cpp checks at compile time.

#include <cstddef>
#include <cstdint>

namespace tarnwick::win32 {

using Dword = std::uint32_t;
using Status = std::int32_t; // LSTATUS, HRESULT
using Handle = void *;
// A registry key handle as a pointer-sized number (predefined keys are
// 32-bit constants sign-extended).
using KeyHandle = std::intptr_t;

constexpr Status errorSuccess = 0;
constexpr Status errorFileNotFound = 2;
constexpr Status errorPathNotFound = 3;
constexpr Status errorMoreData = 234;
constexpr Dword waitTimeout = 258;

constexpr Dword rrfRtRegSz = 0x2;
constexpr Dword rrfRtRegExpandSz = 0x4;
constexpr Dword rrfRtRegDword = 0x10;
constexpr Dword rrfNoExpand = 0x10000000;
constexpr Dword regExpandSz = 2;

constexpr std::intptr_t hwndBroadcast = 0xFFFF;
constexpr unsigned wmSettingChange = 0x001A;
constexpr unsigned smtoAbortIfHung = 0x2;

constexpr Dword seeMaskNoCloseProcess = 0x40;
constexpr int swHide = 0;
constexpr int swShowNormal = 1;

constexpr Dword assocfIsProtocol = 0x1000;
constexpr int assocstrFriendlyAppName = 4;

constexpr Dword x509AsnEncoding = 0x1;
constexpr Dword pkcs7AsnEncoding = 0x10000;
constexpr Dword usageMatchTypeAnd = 0;

// SHELLEXECUTEINFOW
struct ShellExecuteInfo {
  Dword cbSize;
  Dword fMask;
  Handle hwnd;
  const char16_t *lpVerb;
  const char16_t *lpFile;
  const char16_t *lpParameters;
  const char16_t *lpDirectory;
  int nShow;
  Handle hInstApp;
  void *lpIDList;
  const char16_t *lpClass;
  Handle hkeyClass;
  Dword dwHotKey;
  Handle hIconOrMonitor;
  Handle hProcess;
};

// MEMORYSTATUSEX
struct MemoryStatusEx {
  Dword dwLength;
  Dword dwMemoryLoad;
  std::uint64_t ullTotalPhys;
  std::uint64_t ullAvailPhys;
  std::uint64_t ullTotalPageFile;
  std::uint64_t ullAvailPageFile;
  std::uint64_t ullTotalVirtual;
  std::uint64_t ullAvailVirtual;
  std::uint64_t ullAvailExtendedVirtual;
};

// CERT_CHAIN_PARA with its CERT_USAGE_MATCH and CERT_ENHKEY_USAGE
struct CertEnhKeyUsage {
  Dword cUsageIdentifier;
  char **rgpszUsageIdentifier;
};
struct CertUsageMatch {
  Dword dwType;
  CertEnhKeyUsage Usage;
};
struct CertChainPara {
  Dword cbSize;
  CertUsageMatch RequestedUsage;
};

// The head of CERT_CHAIN_CONTEXT: only the trust status is read.
struct CertTrustStatus {
  Dword dwErrorStatus;
  Dword dwInfoStatus;
};
struct CertChainContext {
  Dword cbSize;
  CertTrustStatus TrustStatus;
};

static_assert(sizeof(void *) != 8 || sizeof(ShellExecuteInfo) == 112);
static_assert(sizeof(MemoryStatusEx) == 64);
static_assert(sizeof(void *) != 8 || sizeof(CertChainPara) == 32);

class Api {
public:
  virtual ~Api() = default;

  // Native memory for one call, zero-filled; null when none could be had.
  virtual void *allocate(std::size_t bytes) = 0;
  virtual void release(void *block) = 0;

  // advapi32
  virtual Status regGetValue(KeyHandle root, const char16_t *subKey, const char16_t *value,
                             Dword flags, Dword *type, void *data, Dword *dataBytes) = 0;
  virtual Status regSetKeyValue(KeyHandle root, const char16_t *subKey, const char16_t *value,
                                Dword type, const void *data, Dword dataBytes) = 0;

  // kernel32
  virtual bool closeHandle(Handle handle) = 0;
  virtual bool getExitCodeProcess(Handle process, Dword *exitCode) = 0;
  virtual Dword waitForSingleObject(Handle handle, Dword milliseconds) = 0;
  virtual bool globalMemoryStatusEx(MemoryStatusEx *status) = 0;
  virtual bool getPhysicallyInstalledSystemMemory(std::uint64_t *kibibytes) = 0;
  // GetSystemDirectoryW: the length written without the NUL, the size
  // needed with it when `capacity` is too small, 0 on failure.
  virtual Dword getSystemDirectory(char16_t *buffer, Dword capacity) = 0;

  // shell32
  virtual std::intptr_t shellExecute(Handle window, const char16_t *verb, const char16_t *file,
                                     const char16_t *parameters, const char16_t *directory,
                                     int show) = 0;
  virtual bool shellExecuteEx(ShellExecuteInfo *info) = 0;

  // shlwapi
  virtual Status assocQueryString(Dword flags, int what, const char16_t *assoc,
                                  const char16_t *extra, char16_t *out, Dword *outChars) = 0;

  // user32
  virtual std::intptr_t sendMessageTimeout(std::intptr_t window, unsigned message,
                                           std::uintptr_t wParam, std::intptr_t lParam,
                                           unsigned flags, unsigned timeoutMs,
                                           std::uintptr_t *result) = 0;

  // crypt32
  virtual const void *certCreateCertificateContext(Dword encoding, const std::uint8_t *bytes,
                                                   Dword length) = 0;
  virtual bool certGetCertificateChain(const void *engine, const void *context, const void *time,
                                       const void *additionalStore, const CertChainPara *para,
                                       Dword flags, void *reserved,
                                       const CertChainContext **chain) = 0;
  virtual void certFreeCertificateChain(const CertChainContext *chain) = 0;
  virtual bool certFreeCertificateContext(const void *context) = 0;
};

#ifdef _WIN32
// The table over the system libraries. Each library is opened once per
// process at first use and each function looked up once at its first use.
Api &systemApi();
#endif

} // namespace tarnwick::win32
