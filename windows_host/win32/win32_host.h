#pragma once

// The host program's Win32 behaviour, Qt-free, over the Api table.

#include "windows_host/win32/compact_geometry.h"
#include "windows_host/win32/win32_host_api.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host::win32 {

inline constexpr char16_t kMutexName[] = u"Brevix.Tarnwick.Running";
inline constexpr char16_t kWindowClass[] = u"RUNNER_WIN32_WINDOW";
inline constexpr char16_t kWindowTitle[] = u"Tarnwick";
inline constexpr char16_t kAppUserModelId[] = u"Brevix.Tarnwick";
inline constexpr char16_t kEndSessionReason[] = u"Stopping the Brevix server\u2026";

// The single-instance step: true when another studio runs (its window, when
// found, restored and brought forward). A mutex that cannot be made starts
// as the first; the first never closes its handle.
bool isSecondStart(Api &api);

void setProcessAppUserModelId(Api &api);

// The browser's cache folder: local application data + "\Tarnwick\CEF";
// none when the known folder is unavailable.
std::optional<std::u16string> browserCachePath(Api &api);

// A console of its own for a start under a debugger without a parent
// console; nothing otherwise.
void attachConsoleWhenDebugging(Api &api);

// The UTF-8 form of a null-terminated UTF-16 text (cut at 32767 units);
// empty for a null, empty or unconvertible text (an unpaired surrogate).
std::string wideToUtf8(Api &api, const char16_t *text);

// The command-line arguments after the program name; empty when the
// command line cannot be split.
std::vector<std::string> commandLineArgsUtf8(Api &api);

// The title bar follows the user's app theme (dark when
// AppsUseLightTheme is 0); nothing changes when it cannot be read.
void applySystemTheme(Api &api, Hwnd window);

// Sends "endSession" through `send` and pumps messages until `replied` is
// set or `limitMs` has passed, naming the reason to the system meanwhile.
// Answers whether a reply came.
bool runEndSessionTeardown(Api &api, Hwnd window, const std::function<void()> &send, const bool &replied,
                           std::uint64_t limitMs = 5000);

// The compact window's style from the saved one.
std::intptr_t compactStyle(std::intptr_t savedStyle);
void setCompactTransparency(Api &api, Hwnd window, bool enable);

// The compact window's answers to the window messages that shape it.
constexpr unsigned wmGetMinMaxInfo = 0x0024;
constexpr unsigned wmNcCalcSize = 0x0083;
constexpr unsigned wmSizing = 0x0214;

struct Point {
  std::int32_t x;
  std::int32_t y;
};
// MINMAXINFO
struct MinMaxInfo {
  Point reserved;
  Point maxSize;
  Point maxPosition;
  Point minTrackSize;
  Point maxTrackSize;
};
// RECT
struct Rect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};
static_assert(sizeof(MinMaxInfo) == 40 && sizeof(Rect) == 16);

// While compact: the minimum tracking size from the geometry, the whole
// window as client area, and sizing that keeps the aspect (`lParam` points
// at the message's MINMAXINFO or RECT). The message's result when handled,
// none otherwise.
std::optional<std::intptr_t> handleCompactMessage(const CompactWindowGeometry &geometry, double d, unsigned message,
                                                  std::uintptr_t wParam, void *lParam);

// The toast document: the fixed template with the title and the body as
// its two texts, XML-escaped.
std::u16string toastXml(std::u16string_view title, std::u16string_view body);
// UTF-8 in, UTF-16 out; invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// Shows the toast; every failure is swallowed.
void showToast(Api &api, std::string_view titleUtf8, std::string_view bodyUtf8);

} // namespace tarnwick::host::win32
