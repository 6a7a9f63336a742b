/*
 * Implements the host's start, end-of-session, compact-window and toast behaviour purely through
 * calls on the Api table it is handed. The functions hold no state of their own; what lasts lives
 * in the system, such as the named mutex, or with the caller, such as the `replied` flag. Text
 * crosses the boundary in both directions: arguments go from UTF-16 to UTF-8, toast texts from
 * UTF-8 to UTF-16. Memory the shell allocates is copied and then released here with the matching
 * free call.
 */
#include "windows_host/win32/win32_host.h"

namespace tarnwick::host::win32 {

bool isSecondStart(Api &api) {
  const Handle mutex = api.createMutex(kMutexName);
  // An existing mutex still yields a valid handle, so only the last error tells the two cases
  // apart. It has to be read before another system call can overwrite it.
  if (!mutex || api.lastError() != errorAlreadyExists)
    return false;
  if (const Hwnd window = api.findWindow(kWindowClass, kWindowTitle)) {
    if (api.isIconic(window))
      api.showWindow(window, swRestore);
    api.setForegroundWindow(window);
  }
  // Also true when no window was found, for instance while the first studio is still starting.
  return true;
}

void setProcessAppUserModelId(Api &api) { api.setCurrentProcessAppUserModelId(kAppUserModelId); }

std::optional<std::u16string> browserCachePath(Api &api) {
  char16_t *folder = nullptr;
  const HResult result = api.localAppDataFolder(&folder);
  std::optional<std::u16string> path;
  if (result >= 0 && folder)
    path = std::u16string(folder) + u"\\Tarnwick\\CEF";
  // The shell's text is freed whether or not the call succeeded.
  api.coTaskMemFree(folder);
  return path;
}

void attachConsoleWhenDebugging(Api &api) {
  // The order matters: a parent console, once attached, ends the step with the streams left as
  // they are, and the debugger is asked about only without one.
  if (api.attachParentConsole() || !api.isDebuggerPresent())
    return;
  if (api.allocConsole())
    api.reopenStandardStreamsOnConsole();
}

std::string wideToUtf8(Api &api, const char16_t *text) {
  if (!text)
    return {};
  int length = 0;
  while (length < 32767 && text[length] != 0)
    ++length;
  if (length == 0)
    return {};
  // The first call only measures. The length is passed explicitly, so the byte count includes no
  // terminator and fits the string exactly.
  const int bytes = api.wideToUtf8(text, length, nullptr, 0);
  if (bytes <= 0)
    return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  if (api.wideToUtf8(text, length, utf8.data(), bytes) <= 0)
    return {};
  return utf8;
}

std::vector<std::string> commandLineArgsUtf8(Api &api) {
  int count = 0;
  char16_t **arguments = api.commandLineToArgv(api.commandLine(), &count);
  if (!arguments)
    return {};
  std::vector<std::string> converted;
  // An argument that cannot be converted stays in the list as an empty string, so the later ones
  // keep their positions.
  for (int i = 1; i < count; ++i)
    converted.push_back(wideToUtf8(api, arguments[i]));
  // The array and its strings are one block, so a single free releases them all, after the copies
  // are made.
  api.localFree(arguments);
  return converted;
}

void applySystemTheme(Api &api, Hwnd window) {
  Dword light = 0;
  if (!api.readUserDword(u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                         u"AppsUseLightTheme", &light))
    return;
  const std::int32_t dark = light == 0 ? 1 : 0; // a 32-bit BOOL
  api.dwmSetWindowAttribute(window, dwmwaUseImmersiveDarkMode, &dark, sizeof(dark));
}

bool runEndSessionTeardown(Api &api, Hwnd window, const std::function<void()> &send, const bool &replied,
                           std::uint64_t limitMs) {
  api.shutdownBlockReasonCreate(window, kEndSessionReason);
  send();
  const std::uint64_t deadline = api.tickCount64() + limitMs;
  // `replied` is a reference that `send` or a handler run by the dispatch below sets, so it is
  // read afresh each round. A reply given inside `send` skips the loop.
  while (!replied) {
    if (api.tickCount64() >= deadline)
      break;
    // Waits at most 50 ms, so the deadline is looked at again even when no input arrives.
    api.waitForInput(50);
    // Drains the queue before the next wait, because that wait wakes for new input and not for
    // messages already seen.
    while (!replied && api.dispatchQueuedMessage()) {
    }
  }
  api.shutdownBlockReasonDestroy(window);
  return replied;
}

std::intptr_t compactStyle(std::intptr_t savedStyle) {
  // Other style bits survive. For example 0x00CF0000 loses 0x00C10000 and gains the popup bit,
  // which gives 0x800E0000.
  return (savedStyle & ~(wsCaption | wsMaximizeBox)) | wsPopup | wsThickFrame;
}

void setCompactTransparency(Api &api, Hwnd window, bool enable) {
  api.dwmEnableBlurBehind(window, enable);
  const std::int32_t policy = enable ? 1 : 0; // DWMNCRP_DISABLED : DWMNCRP_USEWINDOWSTYLE
  api.dwmSetWindowAttribute(window, dwmwaNcRenderingPolicy, &policy, sizeof(policy));
  const std::int32_t corners = enable ? 1 : 0; // DWMWCP_DONOTROUND : DWMWCP_DEFAULT
  api.dwmSetWindowAttribute(window, dwmwaWindowCornerPreference, &corners, sizeof(corners));
}

std::optional<std::intptr_t> handleCompactMessage(const CompactWindowGeometry &geometry, double d, unsigned message,
                                                  std::uintptr_t wParam, void *lParam) {
  switch (message) {
  case wmGetMinMaxInfo: {
    const IntSize minimum = compactMinimumSize(geometry, d);
    auto *info = static_cast<MinMaxInfo *>(lParam);
    info->minTrackSize = Point{minimum.width, minimum.height};
    return 0;
  }
  // With a nonzero wParam, answering 0 and leaving the rectangle untouched makes the whole window
  // client area, so no frame is drawn around it. With 0 the default handling goes on.
  case wmNcCalcSize:
    if (wParam == 0)
      return std::nullopt;
    return 0;
  case wmSizing: {
    // WM_SIZING numbers its edges 1 to 8, as SizingEdge does; the check keeps the cast below
    // within the enum.
    if (wParam < 1 || wParam > 8)
      return std::nullopt;
    auto *rect = static_cast<Rect *>(lParam);
    const IntRect sized = compactSizing(geometry, static_cast<SizingEdge>(wParam),
                                        IntRect{rect->left, rect->top, rect->right, rect->bottom}, d);
    *rect = Rect{sized.left, sized.top, sized.right, sized.bottom};
    return 1;
  }
  default:
    return std::nullopt;
  }
}

namespace {

// Each unit is looked at once and appended to a separate string, so the ampersands of the inserted
// entities are not escaped again.
void appendEscaped(std::u16string &xml, std::u16string_view text) {
  for (const char16_t c : text) {
    switch (c) {
    case u'&':
      xml += u"&amp;";
      break;
    case u'<':
      xml += u"&lt;";
      break;
    case u'>':
      xml += u"&gt;";
      break;
    case u'"':
      xml += u"&quot;";
      break;
    case u'\'':
      xml += u"&apos;";
      break;
    default:
      xml += c;
    }
  }
}

} // namespace

std::u16string toastXml(std::u16string_view title, std::u16string_view body) {
  std::u16string xml = u"<toast><visual><binding template=\"ToastGeneric\"><text>";
  appendEscaped(xml, title);
  xml += u"</text><text>";
  appendEscaped(xml, body);
  xml += u"</text></binding></visual></toast>";
  return xml;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t code = 0;
    // The smallest code point that needs this many bytes; anything below it is an overlong form
    // and is refused.
    char32_t minimum = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool valid = true;
    for (int k = 1; valid && k <= extra; ++k) {
      // The bounds test comes first, so a sequence cut off by the end of the text is not read past
      // it.
      if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80)
        valid = false;
      else
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (!valid || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out += u'\uFFFD';
      // Only the lead byte is skipped, so decoding resumes at the very next byte. C0 80 therefore
      // gives two U+FFFD: one for the overlong form, one for the stray continuation byte.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower
      // ten bits DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

void showToast(Api &api, std::string_view titleUtf8, std::string_view bodyUtf8) {
  const std::u16string xml = toastXml(utf8ToUtf16(titleUtf8), utf8ToUtf16(bodyUtf8));
  api.showToastXml(kAppUserModelId, xml.c_str());
}

} // namespace tarnwick::host::win32
