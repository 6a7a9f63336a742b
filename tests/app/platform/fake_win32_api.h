/*
 * Declares a test double whose public fields are both its script and its record. A test sets the
 * script fields, runs the code under test against the win32::Api interface, then reads the record
 * fields and counters. The defaults describe calls that succeed, so a test changes only what it
 * wants to go wrong. Private state tracks the allocated blocks, and the mutex covers the table
 * calls and the allocation getters but not direct access to the public fields, so set those before
 * workers start and read them after they finish.
 */
#pragma once

#include "app/platform/win32/win32_api.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

namespace tarnwick::test {

// A scripted Win32 function table. It keeps a registry in memory, records
// what it was called with, and counts native allocations, handles and
// certificate objects so tests can see that every path releases them.
// Calls may come from worker threads.
class FakeWin32Api final : public win32::Api {
public:
  // Types 1 and 2 use text and type 4 uses number; the default for number lets string entries
  // leave it out.
  struct RegistryValue {
    win32::Dword type; // 1 REG_SZ, 2 REG_EXPAND_SZ, 4 REG_DWORD
    std::u16string text;
    win32::Dword number = 0;
  };
  using RegistryKey = std::tuple<win32::KeyHandle, std::u16string, std::u16string>;

  // The last regSetKeyValue call. The strings are copies that outlive the caller's buffers, while
  // bytes is the size the caller passed, so a test can compare it with the length of text.
  struct Written {
    win32::KeyHandle root;
    std::u16string key, name;
    win32::Dword type, bytes;
    std::u16string text;
  };

  // Thrown by a call the test asked to fail that way.
  struct Thrown : std::runtime_error {
    Thrown() : std::runtime_error("fake Win32 failure") {}
  };

  // --- script -------------------------------------------------------------
  std::map<RegistryKey, RegistryValue> registry;
  // Names are matched exactly, including letter case.
  std::map<std::u16string, std::u16string> environment; // for %NAME% expansion
  int moreDataAnswers = 0;  // second RegGetValueW calls answering ERROR_MORE_DATA
  bool throwOnRead = false; // the second RegGetValueW call throws
  // Returned after the write is recorded, so written is filled in even when this reports a
  // failure.
  win32::Status setStatus = 0;
  // ShellExecuteW reports success with a value above 32, so 42 succeeds and anything up to 32
  // plays an error.
  std::intptr_t shellExecuteResult = 42;
  bool shellExecuteExResult = true;
  // False plays a launch that succeeds without giving the caller a process to wait for or close.
  bool returnProcess = true;
  int pendingWaits = 0; // WaitForSingleObject answers WAIT_TIMEOUT this often
  bool exitCodeResult = true;
  win32::Dword exitCode = 0;
  // Any value but 0 is returned as it is, and the output buffer and length stay untouched.
  win32::Status assocStatus = 0;
  std::u16string assocName = u"Editor";
  bool physicalResult = true;
  // In KiB, while totalPhys below is in bytes: 8 GiB is 8388608 here and 8589934592 there.
  std::uint64_t physicalKib = 0;
  bool memoryStatusResult = true;
  std::uint64_t totalPhys = 0;
  bool createContextResult = true;
  bool chainResult = true;
  // The trust error inside a chain that was built. When chainResult is false there is no chain at
  // all, so callers have to handle the two separately.
  win32::Dword chainErrorStatus = 0;
  bool throwOnChain = false;
  std::u16string systemFolder = u"C:\\Windows\\System32"; // empty: the call fails
  // Runs when ShellExecuteExW succeeds (it may change the registry).
  std::function<void(const std::u16string &file, const std::u16string &parameters)> onExecute;

  // --- record -------------------------------------------------------------
  win32::Dword lastReadFlags = 0;
  // Counts every regGetValue call, including size queries and lookups that find nothing. Reading
  // one string normally takes two.
  int readCalls = 0;
  // Empty until the first write, so a test can also assert that nothing was written.
  std::optional<Written> written;
  // Window, message, wParam, the text lParam pointed to, flags and timeout, in that order.
  std::optional<std::tuple<std::intptr_t, unsigned, std::uintptr_t, std::u16string, unsigned,
                           unsigned>>
      broadcast;
  std::u16string lastVerb, lastFile, lastParameters;
  std::optional<win32::ShellExecuteInfo> lastExecuteInfo;
  // Set by shellExecute only; -1 means it has not run. The show value given to shellExecuteEx is
  // in lastExecuteInfo.
  int lastShow = -1;
  // Flags, the string asked for, the association and the buffer capacity on entry.
  std::optional<std::tuple<win32::Dword, int, std::u16string, win32::Dword>> lastAssoc;
  win32::Dword lastMemoryLength = 0;
  win32::Dword lastEncoding = 0;
  std::string lastChainOid;
  win32::Dword lastChainParaSize = 0;
  // openHandles never goes down. Handles are balanced when closedHandles equals it.
  int openHandles = 0, closedHandles = 0, waits = 0;
  // These go up on creation and down on release, so zero after a run means each object was freed,
  // provided none was freed twice.
  int liveContexts = 0, liveChains = 0;

  void setString(win32::KeyHandle root, const std::u16string &key, const std::u16string &name,
                 const std::u16string &text, bool expandable = false);
  void setDword(win32::KeyHandle root, const std::u16string &key, const std::u16string &name,
                win32::Dword value);

  // Blocks handed out and not yet released. Check allocations as well, since zero here also holds
  // when nothing was ever allocated.
  int liveAllocations() const;
  int allocations() const;
  // Releases of blocks this table did not hand out (or released twice).
  int badReleases() const;

  // --- table --------------------------------------------------------------
  void *allocate(std::size_t bytes) override;
  void release(void *block) override;
  win32::Status regGetValue(win32::KeyHandle root, const char16_t *subKey, const char16_t *value,
                            win32::Dword flags, win32::Dword *type, void *data,
                            win32::Dword *dataBytes) override;
  win32::Status regSetKeyValue(win32::KeyHandle root, const char16_t *subKey,
                               const char16_t *value, win32::Dword type, const void *data,
                               win32::Dword dataBytes) override;
  bool closeHandle(win32::Handle handle) override;
  bool getExitCodeProcess(win32::Handle process, win32::Dword *code) override;
  win32::Dword waitForSingleObject(win32::Handle handle, win32::Dword milliseconds) override;
  bool globalMemoryStatusEx(win32::MemoryStatusEx *status) override;
  bool getPhysicallyInstalledSystemMemory(std::uint64_t *kibibytes) override;
  win32::Dword getSystemDirectory(char16_t *buffer, win32::Dword capacity) override;
  std::intptr_t shellExecute(win32::Handle window, const char16_t *verb, const char16_t *file,
                             const char16_t *parameters, const char16_t *directory,
                             int show) override;
  bool shellExecuteEx(win32::ShellExecuteInfo *info) override;
  win32::Status assocQueryString(win32::Dword flags, int what, const char16_t *assoc,
                                 const char16_t *extra, char16_t *out,
                                 win32::Dword *outChars) override;
  std::intptr_t sendMessageTimeout(std::intptr_t window, unsigned message, std::uintptr_t wParam,
                                   std::intptr_t lParam, unsigned flags, unsigned timeoutMs,
                                   std::uintptr_t *result) override;
  const void *certCreateCertificateContext(win32::Dword encoding, const std::uint8_t *bytes,
                                           win32::Dword length) override;
  bool certGetCertificateChain(const void *engine, const void *context, const void *time,
                               const void *additionalStore, const win32::CertChainPara *para,
                               win32::Dword flags, void *reserved,
                               const win32::CertChainContext **chain) override;
  void certFreeCertificateChain(const win32::CertChainContext *chain) override;
  bool certFreeCertificateContext(const void *context) override;

private:
  // Takes no lock itself; regGetValue calls it with the mutex held.
  std::u16string expand(const std::u16string &text) const;

  // Recursive because onExecute runs under the lock and may call back into the table; mutable
  // because the const getters lock it.
  mutable std::recursive_mutex _mutex;
  // The blocks still out. Membership is how release tells a valid block from a foreign or repeated
  // one.
  std::set<void *> _blocks;
  int _allocations = 0;
  int _badReleases = 0;
  int _secondReads = 0;
};

} // namespace tarnwick::test
