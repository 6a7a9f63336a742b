/*
 * Answers the Win32 table from scripted fields and records the arguments it receives, with each
 * table call holding one recursive mutex. A registry read looks up the in-memory map, checks the
 * type against the flags, expands the text if asked, then reports a size or copies the value.
 * Scripted failures mostly come after the arguments are recorded, so a test can inspect a failed
 * call too. Blocks, process handles and certificate objects are counted as they are handed out and
 * given back, and those counts are what leak checks compare.
 */
#include "tests/app/platform/fake_win32_api.h"

#include <cstdlib>
#include <cstring>

namespace tarnwick::test {

using namespace tarnwick::win32;

namespace {

// Null becomes an empty string, so a null and an empty sub key or value name find the same
// registry entry.
std::u16string text(const char16_t *units) { return units ? std::u16string(units) : u""; }

// An arbitrary non-null token. It is never dereferenced, and the calls that take a handle here
// ignore its value.
Handle fakeProcess() { return reinterpret_cast<Handle>(std::intptr_t(0x1234)); }

} // namespace

void FakeWin32Api::setString(KeyHandle root, const std::u16string &key, const std::u16string &name,
                             const std::u16string &value, bool expandable) {
  // Replaces any entry under the same root, key and name. The type stored here decides which flag
  // regGetValue demands.
  registry[{root, key, name}] = RegistryValue{expandable ? 2u : 1u, value};
}

void FakeWin32Api::setDword(KeyHandle root, const std::u16string &key, const std::u16string &name,
                            Dword value) {
  registry[{root, key, name}] = RegistryValue{4u, {}, value};
}

int FakeWin32Api::liveAllocations() const {
  std::lock_guard lock(_mutex);
  return int(_blocks.size());
}

int FakeWin32Api::allocations() const {
  std::lock_guard lock(_mutex);
  return _allocations;
}

int FakeWin32Api::badReleases() const {
  std::lock_guard lock(_mutex);
  return _badReleases;
}

void *FakeWin32Api::allocate(std::size_t bytes) {
  std::lock_guard lock(_mutex);
  // The block is zeroed, so a caller sees zeros rather than leftover heap data.
  void *block = std::calloc(1, bytes);
  _blocks.insert(block);
  ++_allocations;
  return block;
}

void FakeWin32Api::release(void *block) {
  std::lock_guard lock(_mutex);
  // An unknown or already released block is only counted. Passing it to free would crash the test
  // run instead of letting the test report it.
  if (_blocks.erase(block) == 0) {
    ++_badReleases;
    return;
  }
  std::free(block);
}

// Replaces each %NAME% found in environment and keeps unknown names with their percent signs. With
// DIR set to D:\t, "%DIR%\bin" gives open 0 and close 4, looks up "DIR", continues at index 5 and
// ends as "D:\t\bin". Inserted text is not scanned again.
std::u16string FakeWin32Api::expand(const std::u16string &value) const {
  std::u16string out;
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t open = value.find(u'%', i);
    // Without the npos check, open + 1 would wrap to 0 and could match a percent sign already
    // handled, sending i backwards.
    const std::size_t close = open == std::u16string::npos ? open : value.find(u'%', open + 1);
    // No complete pair is left, so the rest is copied as it is, including a lone percent sign.
    if (close == std::u16string::npos) {
      out += value.substr(i);
      break;
    }
    out += value.substr(i, open - i);
    const auto found = environment.find(value.substr(open + 1, close - open - 1));
    out += found != environment.end() ? found->second : value.substr(open, close - open + 1);
    i = close + 1;
  }
  return out;
}

Status FakeWin32Api::regGetValue(KeyHandle root, const char16_t *subKey, const char16_t *value,
                                 Dword flags, Dword *type, void *data, Dword *dataBytes) {
  std::lock_guard lock(_mutex);
  ++readCalls;
  lastReadFlags = flags;
  // The match is exact, including letter case, so a test must seed the same spelling that the code
  // under test asks for.
  const auto found = registry.find({root, text(subKey), text(value)});
  if (found == registry.end())
    return 2; // ERROR_FILE_NOT_FOUND
  const RegistryValue &entry = found->second;
  const Dword wanted = entry.type == 1 ? rrfRtRegSz : entry.type == 2 ? rrfRtRegExpandSz
                                                                      : rrfRtRegDword;
  // The entry must be of a type the caller allowed. An expandable string read with only the plain
  // string flag is refused, even though it would be expanded.
  if (!(flags & wanted))
    return 1630; // ERROR_UNSUPPORTED_TYPE
  if (entry.type == 4) {
    // A DWORD has no size query: null data gets errorMoreData. The scripted throw and retry
    // answers below do not apply to it either.
    if (!data || *dataBytes < 4)
      return errorMoreData;
    std::memcpy(data, &entry.number, 4);
    *dataBytes = 4;
    return errorSuccess;
  }
  // Expansion comes before sizing, so the size query and the later copy measure the same text.
  const std::u16string stored =
      entry.type == 2 && !(flags & rrfNoExpand) ? expand(entry.text) : entry.text;
  // Bytes including the terminator: "abc" needs (3 + 1) * 2 = 8.
  const Dword needed = Dword((stored.size() + 1) * 2);
  if (!data) {
    *dataBytes = needed;
    return errorSuccess;
  }
  ++_secondReads;
  // Only a read with a buffer gets this far, so the caller already holds its allocation when the
  // exception passes through it.
  if (throwOnRead)
    throw Thrown();
  // Fails even when the buffer is big enough, to drive the caller's retry loop. With
  // moreDataAnswers at 2, two buffered reads fail and the third goes on to the copy.
  if (moreDataAnswers > 0) {
    --moreDataAnswers;
    return errorMoreData;
  }
  if (*dataBytes < needed)
    return errorMoreData;
  std::memcpy(data, stored.c_str(), needed);
  *dataBytes = needed;
  return errorSuccess;
}

Status FakeWin32Api::regSetKeyValue(KeyHandle root, const char16_t *subKey, const char16_t *value,
                                    Dword type, const void *data, Dword dataBytes) {
  std::lock_guard lock(_mutex);
  // Keeps only the latest write and leaves registry alone, so a later regGetValue does not see it.
  // The data is read as null-terminated UTF-16 whatever the type says.
  written = Written{root,  text(subKey), text(value),
                    type,  dataBytes,    text(static_cast<const char16_t *>(data))};
  return setStatus;
}

bool FakeWin32Api::closeHandle(Handle) {
  std::lock_guard lock(_mutex);
  ++closedHandles;
  return true;
}

bool FakeWin32Api::getExitCodeProcess(Handle, Dword *code) {
  std::lock_guard lock(_mutex);
  if (!exitCodeResult)
    return false;
  *code = exitCode;
  return true;
}

Dword FakeWin32Api::waitForSingleObject(Handle, Dword) {
  std::lock_guard lock(_mutex);
  ++waits;
  // Returns at once without sleeping. With pendingWaits at 2, the third call reports the handle as
  // signalled.
  if (pendingWaits > 0) {
    --pendingWaits;
    return waitTimeout;
  }
  return 0;
}

bool FakeWin32Api::globalMemoryStatusEx(MemoryStatusEx *status) {
  std::lock_guard lock(_mutex);
  // Taken before the scripted failure, so a test can check that the caller filled in the length.
  lastMemoryLength = status->dwLength;
  if (!memoryStatusResult)
    return false;
  status->ullTotalPhys = totalPhys;
  return true;
}

Dword FakeWin32Api::getSystemDirectory(char16_t *buffer, Dword capacity) {
  std::lock_guard lock(_mutex);
  if (systemFolder.empty())
    return 0;
  // The two results count differently. For a 19-character folder, capacity 19 returns 20, the size
  // needed with the terminator, while capacity 20 copies and returns 19.
  if (capacity <= systemFolder.size())
    return Dword(systemFolder.size() + 1);
  std::memcpy(buffer, systemFolder.c_str(), (systemFolder.size() + 1) * sizeof(char16_t));
  return Dword(systemFolder.size());
}

bool FakeWin32Api::getPhysicallyInstalledSystemMemory(std::uint64_t *kibibytes) {
  std::lock_guard lock(_mutex);
  if (!physicalResult)
    return false;
  *kibibytes = physicalKib;
  return true;
}

std::intptr_t FakeWin32Api::shellExecute(Handle, const char16_t *verb, const char16_t *file,
                                         const char16_t *parameters, const char16_t *, int show) {
  std::lock_guard lock(_mutex);
  lastVerb = text(verb);
  lastFile = text(file);
  lastParameters = text(parameters);
  lastShow = show;
  return shellExecuteResult;
}

bool FakeWin32Api::shellExecuteEx(ShellExecuteInfo *info) {
  std::lock_guard lock(_mutex);
  // A shallow copy taken before hProcess is set. Its string pointers still belong to the caller,
  // so the texts are copied separately below.
  lastExecuteInfo = *info;
  lastVerb = text(info->lpVerb);
  lastFile = text(info->lpFile);
  lastParameters = text(info->lpParameters);
  if (!shellExecuteExResult)
    return false;
  // Runs with the mutex held. The mutex is recursive, so the callback may call this table again on
  // the same thread.
  if (onExecute)
    onExecute(lastFile, lastParameters);
  // With returnProcess off the call still succeeds but leaves hProcess as the caller set it.
  if (returnProcess) {
    info->hProcess = fakeProcess();
    ++openHandles;
  }
  return true;
}

Status FakeWin32Api::assocQueryString(Dword flags, int what, const char16_t *assoc,
                                      const char16_t *, char16_t *out, Dword *outChars) {
  std::lock_guard lock(_mutex);
  // outChars holds the caller's capacity on entry and is overwritten below, so it must be recorded
  // first.
  lastAssoc = std::make_tuple(flags, what, text(assoc), *outChars);
  if (assocStatus != 0)
    return assocStatus;
  std::memcpy(out, assocName.c_str(), (assocName.size() + 1) * 2);
  *outChars = Dword(assocName.size() + 1);
  return 0;
}

std::intptr_t FakeWin32Api::sendMessageTimeout(std::intptr_t window, unsigned message,
                                               std::uintptr_t wParam, std::intptr_t lParam,
                                               unsigned flags, unsigned timeoutMs,
                                               std::uintptr_t *) {
  std::lock_guard lock(_mutex);
  broadcast = std::make_tuple(window, message, wParam,
                              text(reinterpret_cast<const char16_t *>(lParam)), flags, timeoutMs);
  return 0;
}

const void *FakeWin32Api::certCreateCertificateContext(Dword encoding, const std::uint8_t *,
                                                       Dword) {
  std::lock_guard lock(_mutex);
  lastEncoding = encoding;
  if (!createContextResult)
    return nullptr;
  ++liveContexts;
  // The int only provides a unique non-null address; certFreeCertificateContext casts back to the
  // same type to delete it.
  return new int(1);
}

bool FakeWin32Api::certGetCertificateChain(const void *, const void *, const void *, const void *,
                                           const CertChainPara *para, Dword, void *,
                                           const CertChainContext **chain) {
  std::lock_guard lock(_mutex);
  lastChainParaSize = para->cbSize;
  // The identifier is recorded only when exactly one usage is requested; otherwise lastChainOid
  // keeps its earlier value.
  if (para->RequestedUsage.Usage.cUsageIdentifier == 1)
    lastChainOid = para->RequestedUsage.Usage.rgpszUsageIdentifier[0];
  // Throws before liveChains goes up, so the count covers only chains the caller received and must
  // free.
  if (throwOnChain)
    throw Thrown();
  if (!chainResult)
    return false;
  ++liveChains;
  *chain = new CertChainContext{sizeof(CertChainContext), {chainErrorStatus, 0}};
  return true;
}

void FakeWin32Api::certFreeCertificateChain(const CertChainContext *chain) {
  std::lock_guard lock(_mutex);
  --liveChains;
  delete chain;
}

bool FakeWin32Api::certFreeCertificateContext(const void *context) {
  std::lock_guard lock(_mutex);
  --liveContexts;
  delete static_cast<const int *>(context);
  return true;
}

} // namespace tarnwick::test
