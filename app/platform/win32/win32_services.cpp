/*
 * Turns the raw Win32 function table into small services for the registry, the shell, memory size,
 * certificates and elevated processes. Each service copies its arguments into NativeBuffer blocks
 * obtained from the Api, makes the call, and decodes the answer into a standard C++ value, so the
 * same logic runs over real Windows functions or fakes. Blocks are released by their destructors
 * on every return path, and they have to outlive the call that points into them. Windows failures
 * come back as none or false, while a failed allocation throws std::bad_alloc. The Api must
 * outlive the buffers and ElevatedProcess objects, which refer to it.
 */
#include "app/platform/win32/win32_services.h"

#include <cstring>
#include <new>
#include <utility>

namespace tarnwick::win32 {

KeyHandle rootHandle(Root root) {
  // Going through a signed 32-bit value makes the widening sign-extend: 0x80000001 becomes
  // 0xFFFFFFFF80000001 on 64-bit Windows, the form its predefined keys have. Widening the unsigned
  // constant would leave the upper half zero.
  const std::int32_t value =
      root == Root::currentUser ? std::int32_t(0x80000001u) : std::int32_t(0x80000002u);
  return KeyHandle(value);
}

// An empty request still allocates one byte, since an allocator may answer null for zero bytes and
// that would be taken for a failure. _size keeps the requested 0.
NativeBuffer::NativeBuffer(Api &api, std::size_t bytes)
    : _api(api), _data(api.allocate(bytes == 0 ? 1 : bytes)), _size(bytes) {
  if (!_data)
    throw std::bad_alloc();
}

NativeBuffer::~NativeBuffer() {
  if (_data)
    _api.release(_data);
}

// Leaves the source with a null block, which its destructor skips, so the memory is released once.
NativeBuffer::NativeBuffer(NativeBuffer &&other) noexcept
    : _api(other._api), _data(std::exchange(other._data, nullptr)), _size(other._size) {}

// Adds room for a NUL, which a string_view need not have, and leaves it to the zero fill: "open"
// takes 5 units, 10 bytes, of which 8 are copied. Windows functions that read up to a NUL stop
// early at one inside the text.
NativeBuffer nativeText(Api &api, std::u16string_view text) {
  NativeBuffer buffer(api, (text.size() + 1) * sizeof(char16_t));
  // The data pointer of an empty view may be null, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty())
    std::memcpy(buffer.data(), text.data(), text.size() * sizeof(char16_t));
  return buffer;
}

// Stops at the first NUL or after maxUnits, whichever comes first, so the text need not be
// terminated. The limit counts UTF-16 units, not bytes.
std::u16string decodeText(const char16_t *units, std::size_t maxUnits) {
  std::size_t length = 0;
  while (length < maxUnits && units[length] != 0)
    ++length;
  return std::u16string(units, length);
}

// Asks for the size, allocates, then reads, with up to three rounds if the value grows in between.
// status, when given, receives the last Windows answer, which lets a caller tell an absent value
// from another failure through isNotFound; after three rounds that were too small it holds
// errorMoreData.
std::optional<std::u16string> readString(Api &api, Root root, std::u16string_view keyPath,
                                         std::u16string_view valueName, bool expand,
                                         Status *status) {
  Status ignored = errorSuccess;
  Status &answer = status ? *status : ignored;
  const NativeBuffer key = nativeText(api, keyPath);
  const NativeBuffer value = nativeText(api, valueName);
  const NativeBuffer size(api, sizeof(Dword));
  // Both text types are accepted. With expand false, references such as %NAME% come back as
  // stored, which matters when the text is to be edited and written back.
  Dword flags = rrfRtRegSz | rrfRtRegExpandSz;
  if (!expand)
    flags |= rrfNoExpand;
  // The value may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    *size.as<Dword>() = 0;
    answer = api.regGetValue(rootHandle(root), key.as<char16_t>(), value.as<char16_t>(), flags,
                             nullptr, nullptr, size.as<Dword>());
    if (answer != errorSuccess)
      return std::nullopt;
    // Two spare zero bytes keep the text terminated whatever Windows wrote.
    const std::size_t bytes = std::size_t(*size.as<Dword>()) + 2;
    const NativeBuffer data(api, bytes);
    // size still holds the count from the first call, so Windows is told of two bytes fewer than
    // were allocated. For "abc" it reports 8, 10 are allocated, and decodeText stops at the fourth
    // of 5 units.
    answer = api.regGetValue(rootHandle(root), key.as<char16_t>(), value.as<char16_t>(), flags,
                             nullptr, data.data(), size.as<Dword>());
    if (answer == errorMoreData)
      continue;
    if (answer != errorSuccess)
      return std::nullopt;
    return decodeText(data.as<char16_t>(), bytes / sizeof(char16_t));
  }
  return std::nullopt;
}

bool isNotFound(Status status) { return status == errorFileNotFound || status == errorPathNotFound; }

std::optional<std::u16string> systemDirectory(Api &api) {
  // The answer is the length without the NUL, or the size needed with it.
  Dword capacity = 260;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // One unit more than Windows is told about, so the zero fill leaves a NUL after whatever it
    // writes.
    const NativeBuffer buffer(api, (std::size_t(capacity) + 1) * sizeof(char16_t));
    const Dword length = api.getSystemDirectory(buffer.as<char16_t>(), capacity);
    if (length == 0)
      return std::nullopt;
    if (length < capacity)
      return decodeText(buffer.as<char16_t>(), length);
    // The answer was the size needed with the NUL, so it becomes the next capacity: an answer of
    // 300 to a capacity of 260 leads to a second call with 300.
    capacity = length;
  }
  return std::nullopt;
}

// Gives none for an absent value, a value of another type and any other failure alike, because the
// flag admits DWORD values alone.
std::optional<Dword> readDword(Api &api, Root root, std::u16string_view keyPath,
                               std::u16string_view valueName) {
  const NativeBuffer key = nativeText(api, keyPath);
  const NativeBuffer value = nativeText(api, valueName);
  const NativeBuffer data(api, sizeof(Dword));
  const NativeBuffer size(api, sizeof(Dword));
  *size.as<Dword>() = sizeof(Dword);
  if (api.regGetValue(rootHandle(root), key.as<char16_t>(), value.as<char16_t>(), rrfRtRegDword,
                      nullptr, data.data(), size.as<Dword>()) != errorSuccess)
    return std::nullopt;
  return *data.as<Dword>();
}

// Stores the text as an expandable string under the current user, so %NAME% references are
// expanded by those who read it. For "abc" the byte count is (3 + 1) * 2 = 8. Nothing is announced
// here; broadcastEnvironmentChange is a separate call.
bool writeUserExpandString(Api &api, std::u16string_view keyPath, std::u16string_view valueName,
                           std::u16string_view value) {
  const NativeBuffer key = nativeText(api, keyPath);
  const NativeBuffer name = nativeText(api, valueName);
  const NativeBuffer data = nativeText(api, value);
  // The byte count includes the terminating NUL.
  const Dword bytes = Dword((value.size() + 1) * sizeof(char16_t));
  return api.regSetKeyValue(rootHandle(Root::currentUser), key.as<char16_t>(),
                            name.as<char16_t>(), regExpandSz, data.data(),
                            bytes) == errorSuccess;
}

void broadcastEnvironmentChange(Api &api) {
  const NativeBuffer area = nativeText(api, u"Environment");
  const NativeBuffer result(api, sizeof(std::uintptr_t));
  // The call returns after the windows have answered or been given up on, so area lives long
  // enough. The 5000 ms apply to each window, so the whole broadcast can take longer; hung windows
  // are skipped. The outcome is ignored.
  api.sendMessageTimeout(hwndBroadcast, wmSettingChange, 0,
                         reinterpret_cast<std::intptr_t>(area.data()), smtoAbortIfHung, 5000,
                         result.as<std::uintptr_t>());
}

bool shellOpen(Api &api, std::u16string_view target) {
  const NativeBuffer verb = nativeText(api, u"open");
  const NativeBuffer file = nativeText(api, target);
  // Values up to 32 are error codes.
  return api.shellExecute(nullptr, verb.as<char16_t>(), file.as<char16_t>(), nullptr, nullptr,
                          swShowNormal) > 32;
}

std::optional<std::u16string> protocolHandler(Api &api, std::u16string_view scheme) {
  constexpr Dword capacity = 512;
  const NativeBuffer assoc = nativeText(api, scheme);
  // The capacity is counted in characters here and in the cell passed to Windows, but in bytes for
  // the allocation: 512 characters take 1024 bytes.
  const NativeBuffer out(api, capacity * sizeof(char16_t));
  const NativeBuffer count(api, sizeof(Dword));
  *count.as<Dword>() = capacity;
  if (api.assocQueryString(assocfIsProtocol, assocstrFriendlyAppName, assoc.as<char16_t>(),
                           nullptr, out.as<char16_t>(), count.as<Dword>()) != errorSuccess)
    return std::nullopt;
  std::u16string name = decodeText(out.as<char16_t>(), capacity);
  if (name.empty())
    return std::nullopt;
  return name;
}

// Prefers the physically installed amount, reported in KiB: 16777216 KiB times 1024 is 17179869184
// bytes, 16 GiB. If that call fails or reports 0, the total usable by Windows is taken, which can
// be somewhat smaller because hardware reserves part of the memory.
std::optional<std::uint64_t> installedMemoryBytes(Api &api) {
  {
    const NativeBuffer kib(api, sizeof(std::uint64_t));
    if (api.getPhysicallyInstalledSystemMemory(kib.as<std::uint64_t>()) &&
        *kib.as<std::uint64_t>() > 0)
      return *kib.as<std::uint64_t>() * 1024;
  }
  const NativeBuffer status(api, sizeof(MemoryStatusEx));
  // GlobalMemoryStatusEx fails unless the caller has set the length first.
  status.as<MemoryStatusEx>()->dwLength = sizeof(MemoryStatusEx);
  if (!api.globalMemoryStatusEx(status.as<MemoryStatusEx>()))
    return std::nullopt;
  const std::uint64_t total = status.as<MemoryStatusEx>()->ullTotalPhys;
  if (total == 0)
    return std::nullopt;
  return total;
}

namespace {

// Owns one certificate context and frees it on scope exit, null excepted. Copying is deleted
// because two owners would free the same context twice.
class CertificateContext {
public:
  CertificateContext(Api &api, const void *context) : _api(api), _context(context) {}
  ~CertificateContext() {
    if (_context)
      _api.certFreeCertificateContext(_context);
  }
  CertificateContext(const CertificateContext &) = delete;
  CertificateContext &operator=(const CertificateContext &) = delete;
  const void *get() const { return _context; }

private:
  Api &_api;
  const void *_context;
};

} // namespace

// True when Windows builds a chain for the DER bytes, with server authentication as the required
// usage, and reports no error bits for it. No host name is passed in, so matching one is outside
// this answer.
bool buildCertificateChain(Api &api, const std::uint8_t *der, std::size_t length) {
  const NativeBuffer bytes(api, length);
  if (length > 0)
    std::memcpy(bytes.data(), der, length);
  const CertificateContext context(
      api, api.certCreateCertificateContext(x509AsnEncoding | pkcs7AsnEncoding,
                                            bytes.as<std::uint8_t>(), Dword(length)));
  if (!context.get())
    return false;

  static constexpr char serverAuth[] = "1.3.6.1.5.5.7.3.1";
  const NativeBuffer oid(api, sizeof(serverAuth));
  std::memcpy(oid.data(), serverAuth, sizeof(serverAuth));
  // The usage is reached through two pointers: para points to oids, a list of one entry, which
  // points to the text in oid. All three buffers must stay alive until the chain call returns.
  const NativeBuffer oids(api, sizeof(char *));
  *oids.as<char *>() = oid.as<char>();
  const NativeBuffer para(api, sizeof(CertChainPara));
  para.as<CertChainPara>()->cbSize = sizeof(CertChainPara);
  para.as<CertChainPara>()->RequestedUsage.dwType = usageMatchTypeAnd;
  para.as<CertChainPara>()->RequestedUsage.Usage.cUsageIdentifier = 1;
  para.as<CertChainPara>()->RequestedUsage.Usage.rgpszUsageIdentifier = oids.as<char *>();

  const NativeBuffer chainCell(api, sizeof(CertChainContext *));
  auto **chain = chainCell.as<const CertChainContext *>();
  if (!api.certGetCertificateChain(nullptr, context.get(), nullptr, nullptr,
                                   para.as<CertChainPara>(), 0, nullptr, chain) ||
      !*chain)
    return false;
  const bool trusted = (*chain)->TrustStatus.dwErrorStatus == 0;
  // The status is read before this, since the chain memory is gone afterwards. The context is
  // freed later, by its destructor.
  api.certFreeCertificateChain(*chain);
  return trusted;
}

ElevatedProcess::ElevatedProcess(ElevatedProcess &&other) noexcept
    : _api(other._api), _process(std::exchange(other._process, nullptr)) {}

// A wait of 0 ms polls without blocking: a timeout means the process has not ended. A moved-from
// or closed object answers false.
bool ElevatedProcess::running() {
  return _process && _api->waitForSingleObject(_process, 0) == waitTimeout;
}

// Does not wait, so call it once running() is false; for a live process Windows reports a
// placeholder code instead of an exit code. The handle is closed even when the code cannot be
// read, and a second call gives none.
std::optional<Dword> ElevatedProcess::finish() {
  if (!_process)
    return std::nullopt;
  std::optional<Dword> result;
  {
    const NativeBuffer code(*_api, sizeof(Dword));
    if (_api->getExitCodeProcess(_process, code.as<Dword>()))
      result = *code.as<Dword>();
  }
  close();
  return result;
}

void ElevatedProcess::close() {
  // The member is cleared as the handle is passed on, so a repeated close does nothing.
  if (_process)
    _api->closeHandle(std::exchange(_process, nullptr));
}

std::optional<ElevatedProcess> startElevated(Api &api, std::u16string_view executable,
                                             std::u16string_view arguments) {
  const NativeBuffer verb = nativeText(api, u"runas");
  const NativeBuffer file = nativeText(api, executable);
  const NativeBuffer parameters = nativeText(api, arguments);
  const NativeBuffer info(api, sizeof(ShellExecuteInfo));
  ShellExecuteInfo *execute = info.as<ShellExecuteInfo>();
  execute->cbSize = sizeof(ShellExecuteInfo);
  // Without this flag Windows returns no process handle, and there would be nothing to poll or
  // read an exit code from.
  execute->fMask = seeMaskNoCloseProcess;
  execute->lpVerb = verb.as<char16_t>();
  execute->lpFile = file.as<char16_t>();
  execute->lpParameters = parameters.as<char16_t>();
  execute->nShow = swHide;
  // Declining the elevation prompt makes the call fail.
  if (!api.shellExecuteEx(execute) || !execute->hProcess)
    return std::nullopt;
  // Ownership of the handle passes to the ElevatedProcess; the buffers behind execute are released
  // on return.
  return std::optional<ElevatedProcess>(std::in_place, api, execute->hProcess);
}

} // namespace tarnwick::win32
