/*
 * Tests the Windows host logic against a scripted Api, so no real Win32 call is made. Each test
 * sets the results the fake should give, runs one of the free functions and then compares the
 * recorded calls, attributes or toast text. Time is scripted too: the clock moves only when the
 * code waits for input, which makes the timeouts exact and instant. The fake also checks the
 * constants it is handed, such as names and identifiers, and that each block is given back with
 * the pointer that was handed out.
 */
#include "windows_host/win32/win32_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick::host::win32;

namespace {

// A scripted Win32: records the calls the logic makes, in order.
class FakeApi final : public Api {
public:
  std::vector<std::string> calls;
  bool mutexMade = true;
  // Returned by lastError() whatever was called before it.
  Dword error = 0;
  Hwnd existingWindow = nullptr;
  bool minimised = false;
  std::u16string localAppData = u"C:\\Users\\u\\AppData\\Local";
  bool folderFails = false;
  bool parentConsole = false;
  bool debugger = false;
  std::u16string commandLineText;
  // What commandLineToArgv() hands out. It does not parse commandLineText.
  std::vector<std::u16string> argv;
  bool splitFails = false;
  // Empty means that the setting cannot be read.
  std::optional<Dword> lightTheme;
  std::map<Dword, std::int32_t> attributes;
  std::u16string toast;
  // Milliseconds, moved on only by waitForInput(). It does not start at 0, so tests measure from a
  // saved start.
  std::uint64_t now = 1000;
  std::function<void()> onWait;
  // Runs after a message has been taken off the queue, standing for what handling that message
  // would do.
  std::function<void()> onDispatch;
  int queued = 0;

  Handle createMutex(const char16_t *name) override {
    calls.push_back("createMutex");
    EXPECT_EQ(std::u16string(name), u"Brevix.Tarnwick.Running");
    // The handle is never used as a pointer, it only has to differ from null.
    return mutexMade ? reinterpret_cast<Handle>(1) : nullptr;
  }
  Dword lastError() override { return error; }
  bool attachParentConsole() override { return parentConsole; }
  bool isDebuggerPresent() override { return debugger; }
  bool allocConsole() override {
    calls.push_back("allocConsole");
    return true;
  }
  void reopenStandardStreamsOnConsole() override { calls.push_back("reopen"); }
  // UTF-16 to UTF-8 that fails on an unpaired surrogate, as the system does.
  int wideToUtf8(const char16_t *text, int length, char *out, int outBytes) override {
    std::string utf8;
    for (int i = 0; i < length; ++i) {
      char32_t c = text[i];
      // A high and a low surrogate make one character, and ++i consumes the low one. For D83D DE00
      // this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      else if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        // Two bytes, for example ü (0xFC): 0xC0 | 3 is C3 and 0x80 | 0x3C is BC.
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    // With a null buffer only the needed size is returned. A buffer that is too small gives 0 and
    // is left unwritten.
    if (out) {
      if (outBytes < static_cast<int>(utf8.size()))
        return 0;
      std::memcpy(out, utf8.data(), utf8.size());
    }
    return static_cast<int>(utf8.size());
  }
  const char16_t *commandLine() override { return commandLineText.c_str(); }
  std::uint64_t tickCount64() override { return now; }
  char16_t **commandLineToArgv(const char16_t *, int *count) override {
    if (splitFails)
      return nullptr;
    // The pointers lead into the strings of argv, so neither vector may change until the caller
    // has passed the block to localFree(), which compares the address.
    pointers.clear();
    for (auto &a : argv)
      pointers.push_back(a.data());
    *count = static_cast<int>(pointers.size());
    return pointers.data();
  }
  void localFree(void *block) override {
    calls.push_back("localFree");
    EXPECT_EQ(block, pointers.data());
  }
  HResult setCurrentProcessAppUserModelId(const char16_t *id) override {
    EXPECT_EQ(std::u16string(id), u"Brevix.Tarnwick");
    return 0;
  }
  HResult localAppDataFolder(char16_t **path) override {
    // The path is handed out even when the call is set to fail, so a test can check that the
    // caller frees it in that case too.
    folderText = localAppData;
    *path = folderText.data();
    return folderFails ? static_cast<HResult>(0x80070002) : 0;
  }
  void coTaskMemFree(void *block) override {
    calls.push_back("coTaskMemFree");
    EXPECT_EQ(block, folderText.data());
  }
  Hwnd findWindow(const char16_t *cls, const char16_t *title) override {
    EXPECT_EQ(std::u16string(cls), u"RUNNER_WIN32_WINDOW");
    EXPECT_EQ(std::u16string(title), u"Tarnwick");
    return existingWindow;
  }
  bool isIconic(Hwnd) override { return minimised; }
  bool showWindow(Hwnd, int command) override {
    calls.push_back("showWindow " + std::to_string(command));
    return true;
  }
  bool setForegroundWindow(Hwnd) override {
    calls.push_back("setForegroundWindow");
    return true;
  }
  bool shutdownBlockReasonCreate(Hwnd, const char16_t *reason) override {
    EXPECT_EQ(std::u16string(reason), u"Stopping the Brevix server\u2026");
    calls.push_back("blockReason");
    return true;
  }
  bool shutdownBlockReasonDestroy(Hwnd) override {
    calls.push_back("blockReasonDestroy");
    return true;
  }
  // Expects waits in steps of 50 ms, moves the clock on by one step and reports a timeout each
  // time. The hook runs afterwards and so sees the new time.
  Dword waitForInput(Dword ms) override {
    EXPECT_EQ(ms, 50u);
    now += 50;
    if (onWait)
      onWait();
    return waitTimeout;
  }
  bool dispatchQueuedMessage() override {
    if (queued == 0)
      return false;
    // Taken off before the hook runs, so the hook sees the queue without this message.
    --queued;
    calls.push_back("dispatch");
    if (onDispatch)
      onDispatch();
    return true;
  }
  // Leaves *data untouched when there is no value, so the caller has to look at the result first.
  bool readUserDword(const char16_t *, const char16_t *value, Dword *data) override {
    EXPECT_EQ(std::u16string(value), u"AppsUseLightTheme");
    if (!lightTheme)
      return false;
    *data = *lightTheme;
    return true;
  }
  HResult dwmSetWindowAttribute(Hwnd, Dword attribute, const void *value, Dword bytes) override {
    EXPECT_EQ(bytes, 4u);
    std::int32_t v = 0;
    // The value arrives as an untyped pointer, so its 4 bytes are copied into an integer. The map
    // keeps the last value set for each attribute.
    std::memcpy(&v, value, 4);
    attributes[attribute] = v;
    return 0;
  }
  HResult dwmEnableBlurBehind(Hwnd, bool enable) override {
    calls.push_back(enable ? "blur on" : "blur off");
    return 0;
  }
  bool showToastXml(const char16_t *appId, const char16_t *xml) override {
    EXPECT_EQ(std::u16string(appId), u"Brevix.Tarnwick");
    toast = xml;
    return false; // a failure is swallowed
  }

private:
  std::vector<char16_t *> pointers;
  std::u16string folderText;
};

TEST(Win32HostTest, SecondStartBringsTheFirstForward) {
  struct Case {
    bool made;
    Dword error;
    bool window;
    bool minimised;
    bool second;
    std::vector<std::string> calls;
  } cases[] = {
      {true, 0, false, false, false, {"createMutex"}},
      {false, errorAlreadyExists, true, false, false, {"createMutex"}}, // no mutex: first
      {true, errorAlreadyExists, false, false, true, {"createMutex"}},  // no window yet
      {true, errorAlreadyExists, true, true, true, {"createMutex", "showWindow 9", "setForegroundWindow"}},
      {true, errorAlreadyExists, true, false, true, {"createMutex", "setForegroundWindow"}},
  };
  // A start counts as second only if the mutex handle was made and the error says that it already
  // existed. The window has no influence on that, only on what is brought forward.
  for (const Case &c : cases) {
    FakeApi api;
    api.mutexMade = c.made;
    api.error = c.error;
    api.existingWindow = c.window ? reinterpret_cast<Hwnd>(7) : nullptr;
    api.minimised = c.minimised;
    EXPECT_EQ(isSecondStart(api), c.second);
    // Compares the whole list, so a minimised window must be shown before it is put in the
    // foreground, and one that is not minimised must not get showWindow at all.
    EXPECT_EQ(api.calls, c.calls);
  }
}

TEST(Win32HostTest, CacheFolderAndConsole) {
  FakeApi api;
  EXPECT_EQ(browserCachePath(api), std::u16string(u"C:\\Users\\u\\AppData\\Local\\Tarnwick\\CEF"));
  api.folderFails = true;
  EXPECT_EQ(browserCachePath(api), std::nullopt);
  // One free for the call that worked and one for the call that failed.
  EXPECT_EQ(api.calls, (std::vector<std::string>{"coTaskMemFree", "coTaskMemFree"}));

  // A console is allocated only when there is no parent console and a debugger is present.
  for (const auto &[parent, debugger, allocates] : {std::tuple{false, true, true}, std::tuple{true, true, false},
                                                    std::tuple{false, false, false}}) {
    FakeApi console;
    console.parentConsole = parent;
    console.debugger = debugger;
    attachConsoleWhenDebugging(console);
    // The two calls are allocConsole and the reopening of the standard streams.
    EXPECT_EQ(console.calls.size(), allocates ? 2u : 0u);
  }
}

TEST(Win32HostTest, ArgumentsWithoutTheProgramNameAndUnpairedSurrogatesEmpty) {
  FakeApi api;
  api.argv = {u"tarnwick.exe", u"open", u"gr\u00fc\u00dfe \U0001F600", std::u16string(1, char16_t(0xD800))};
  // The unpaired surrogate leaves an empty argument in its place, so the arguments keep their
  // positions. The literal is split after \x9f because a hex escape takes in every hex digit that
  // follows, and "e" is one.
  EXPECT_EQ(commandLineArgsUtf8(api), (std::vector<std::string>{"open", "gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80", ""}));
  EXPECT_EQ(api.calls, (std::vector<std::string>{"localFree"}));
  api.splitFails = true;
  EXPECT_TRUE(commandLineArgsUtf8(api).empty());
  EXPECT_EQ(wideToUtf8(api, nullptr), "");
  EXPECT_EQ(wideToUtf8(api, u""), "");
  const std::u16string longText(40000, u'a');
  // Text of 40000 characters is cut to 32767, not refused.
  EXPECT_EQ(wideToUtf8(api, longText.c_str()).size(), 32767u);
}

TEST(Win32HostTest, TitleBarFollowsTheAppTheme) {
  // The setting says light and the attribute says dark, so 0 becomes 1 and 1 becomes 0.
  for (const auto &[light, dark] : {std::pair<Dword, int>{0, 1}, std::pair<Dword, int>{1, 0}}) {
    FakeApi api;
    api.lightTheme = light;
    applySystemTheme(api, nullptr);
    EXPECT_EQ(api.attributes.at(dwmwaUseImmersiveDarkMode), dark);
  }
  FakeApi unreadable;
  applySystemTheme(unreadable, nullptr);
  // When the theme cannot be read, the title bar is left as it is.
  EXPECT_TRUE(unreadable.attributes.empty());
}

TEST(Win32HostTest, EndSessionPumpsUntilTheReplyOrTheLimit) {
  // The reply is the first of three messages queued at 2 s.
  FakeApi api;
  bool replied = false;
  int sent = 0;
  const std::uint64_t start = api.now;
  api.onWait = [&] {
    if (api.now - start >= 2000)
      api.queued = 3;
  };
  api.onDispatch = [&] { replied = true; };
  EXPECT_TRUE(runEndSessionTeardown(api, nullptr, [&] { ++sent; }, replied));
  EXPECT_EQ(sent, 1);
  // That is 40 waits of 50 ms, with no further wait after the reply has been seen.
  EXPECT_EQ(api.now - start, 2000u);
  EXPECT_EQ(api.calls.front(), "blockReason");
  EXPECT_EQ(api.calls.back(), "blockReasonDestroy");
  // The first dispatch sets the flag, and the other two messages stay in the queue.
  EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "dispatch"), 1); // stops once replied

  FakeApi silent;
  bool never = false;
  const std::uint64_t silentStart = silent.now;
  EXPECT_FALSE(runEndSessionTeardown(silent, nullptr, [] {}, never));
  // Without a reply the pumping gives up after 100 waits of 50 ms and returns false.
  EXPECT_EQ(silent.now - silentStart, 5000u);
}

TEST(Win32HostTest, CompactStylesAndTransparency) {
  // 0x00CF0000 is made up of the caption (0x00C00000), system menu (0x00080000), thick frame
  // (0x00040000), minimise box (0x00020000) and maximise box (0x00010000).
  const std::intptr_t overlapped = 0x00CF0000 | 0x10000000; // WS_OVERLAPPEDWINDOW | WS_VISIBLE
  const std::intptr_t compact = compactStyle(overlapped);
  // The caption is two bits wide, so a result of 0 means that both are gone.
  EXPECT_EQ(compact & wsCaption, 0);
  EXPECT_EQ(compact & wsMaximizeBox, 0);
  EXPECT_NE(compact & wsPopup, 0);
  EXPECT_NE(compact & wsThickFrame, 0);
  EXPECT_NE(compact & 0x00080000, 0); // WS_SYSMENU stays
  EXPECT_NE(compact & 0x00020000, 0); // WS_MINIMIZEBOX stays
  FakeApi api;
  setCompactTransparency(api, nullptr, true);
  EXPECT_EQ(api.attributes.at(dwmwaNcRenderingPolicy), 1);
  EXPECT_EQ(api.attributes.at(dwmwaWindowCornerPreference), 1);
  // Switching off has to write both attributes back to 0, as they would otherwise keep the compact
  // values.
  setCompactTransparency(api, nullptr, false);
  EXPECT_EQ(api.attributes.at(dwmwaNcRenderingPolicy), 0);
  EXPECT_EQ(api.attributes.at(dwmwaWindowCornerPreference), 0);
  EXPECT_EQ(api.calls, (std::vector<std::string>{"blur on", "blur off"}));
}

TEST(Win32HostTest, ToastTextIsEscapedIntoTheTemplate) {
  FakeApi api;
  // The byte \xff cannot occur in UTF-8 and becomes one U+FFFD, while the text around it is kept.
  showToast(api, "Tarnwick", "<b>&\"' gr\xc3\xbc\xc3\x9f" "e \xff");
  EXPECT_EQ(api.toast, u"<toast><visual><binding template=\"ToastGeneric\"><text>Tarnwick</text>"
                       u"<text>&lt;b&gt;&amp;&quot;&apos; gr\u00fc\u00dfe \uFFFD</text></binding></visual></toast>");
  EXPECT_EQ(utf8ToUtf16("\xf0\x9f\x98\x80"), std::u16string(u"\U0001F600"));
  // These three bytes would encode the surrogate D800, which UTF-8 does not allow, and each byte
  // is replaced separately.
  EXPECT_EQ(utf8ToUtf16("\xed\xa0\x80"), std::u16string(3, u'\uFFFD'));
  // A lead byte with nothing after it gives a single replacement character.
  EXPECT_EQ(utf8ToUtf16("\xc3"), std::u16string(u"\uFFFD"));
}

} // namespace

namespace {

TEST(Win32HostTest, CompactMessagesShapeTheWindow) {
  // The heights expected below fit (width - 80) * 870 / 416 + 134 with the fraction dropped: a
  // width of 320 gives 501.9 + 134, so 635, and a width of 500 gives 878.4 + 134, so 1012.
  const tarnwick::host::CompactWindowGeometry portrait{416, 870, 80, 134, 320};
  MinMaxInfo info{};
  EXPECT_EQ(handleCompactMessage(portrait, 1.0, wmGetMinMaxInfo, 0, &info), std::optional<std::intptr_t>(0));
  EXPECT_EQ(info.minTrackSize.x, 320);
  EXPECT_EQ(info.minTrackSize.y, 635);
  EXPECT_EQ(handleCompactMessage(portrait, 1.0, wmNcCalcSize, 1, nullptr), std::optional<std::intptr_t>(0));
  // An empty result means that the message was not handled. The same message is answered only when
  // its first parameter is 1.
  EXPECT_EQ(handleCompactMessage(portrait, 1.0, wmNcCalcSize, 0, nullptr), std::nullopt);
  Rect right{100, 100, 600, 900}; // WMSZ_RIGHT to 500 wide
  EXPECT_EQ(handleCompactMessage(portrait, 1.0, wmSizing, 2, &right), std::optional<std::intptr_t>(1));
  // The dragged width of 500 is kept and the height follows it, growing from 800 to 1012.
  EXPECT_EQ(right.right - right.left, 500);
  EXPECT_EQ(right.bottom - right.top, 1012);
  EXPECT_EQ(handleCompactMessage(portrait, 1.0, 0x0005 /* WM_SIZE */, 0, nullptr), std::nullopt);
  // At 144 DPI the minimum grows with the scale.
  EXPECT_EQ(handleCompactMessage(portrait, 1.5, wmGetMinMaxInfo, 0, &info), std::optional<std::intptr_t>(0));
  // 320 * 1.5 = 480. The structure is reused from above, so this also shows that the earlier 320
  // is overwritten.
  EXPECT_EQ(info.minTrackSize.x, 480);
}

} // namespace
