// What the plug-in decides from plain facts: the browser view's rendering,
// whether the engine may start at all, and how a failed load is told.
#include "standins/webview_cef/cef_browser.h"
#include "standins/webview_cef/webview_cef.h"

#include <gtest/gtest.h>

namespace tarnwick::standins {
namespace {

// Starts from an empty environment, not the one of the test run, so variables set on the machine
// can't sway a case.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values) {
  QProcessEnvironment env;
  for (const auto &[name, value] : values)
    env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
  return env;
}

// Shows which fact wins. The preview variable beats the display's answer in both directions, while
// a value it doesn't know, such as "fast", falls back to the machine and is quoted in the reason.
// Next come the variables that force software drawing, where "0" does not count as set, then the
// platform, and the X display decides the rest.
TEST(WebviewRenderingTest, TheVariableOrTheMachineChooses) {
  using enum WebviewRendering;
  // The display has three answers: direct rendering on a GPU, a display without it, and no display
  // that could be asked.
  const std::optional<bool> gpu = true, noDirect = false, noDisplay = std::nullopt;
  // In the cases with a platform list, "xcb:nograb;offscreen" counts as xcb: its first entry
  // decides, so the display's answer is used. Under Wayland the missing X display is no obstacle
  // and OpenGL is chosen.
  struct Case {
    QProcessEnvironment env;
    std::optional<bool> display; // what the X display answers
    WebviewRendering expected;
    const char *reason;          // a part of the logged reason
  } cases[] = {
      {environment({}), gpu, opengl, "direct rendering on a GPU"},
      {environment({}), noDirect, software, "software rasterizer"},
      {environment({}), noDisplay, software, "no X display"},
      {environment({{"TARNWICK_PREVIEW_RENDERING", "software"}}), gpu, software, "asks for it"},
      {environment({{"TARNWICK_PREVIEW_RENDERING", "OpenGL"}}), noDirect, opengl, "asks for it"},
      {environment({{"TARNWICK_PREVIEW_RENDERING", "fast"}}), noDirect, software, "=fast is neither"},
      {environment({{"LIBGL_ALWAYS_SOFTWARE", "1"}}), gpu, software, "LIBGL_ALWAYS_SOFTWARE"},
      {environment({{"LIBGL_ALWAYS_SOFTWARE", "0"}}), gpu, opengl, "direct rendering"},
      {environment({{"GALLIUM_DRIVER", "llvmpipe"}}), gpu, software, "GALLIUM_DRIVER=llvmpipe"},
      {environment({{"GALLIUM_DRIVER", "softpipe"}}), gpu, software, "GALLIUM_DRIVER=softpipe"},
      {environment({{"QT_QPA_PLATFORM", "offscreen"}}), gpu, software, "offscreen platform"},
      {environment({{"QT_QPA_PLATFORM", "xcb:nograb;offscreen"}}), noDirect, software, "software rasterizer"},
      {environment({{"QT_QPA_PLATFORM", "wayland"}}), noDisplay, opengl, "wayland"},
      {environment({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}), noDisplay, opengl, "wayland"},
  };
  for (const Case &c : cases) {
    // The display's answer is handed over as a function, so the test can stand in for the real
    // query.
    const WebviewRenderingChoice choice = chooseWebviewRendering(c.env, [&] { return c.display; });
    EXPECT_EQ(choice.rendering, c.expected) << c.env.toStringList().join(' ').toStdString();
    // Only a part of the text is compared, enough to tell which rule decided. Several cases expect
    // software, and without this check a wrong rule could give the right result.
    EXPECT_TRUE(choice.reason.contains(QString::fromLatin1(c.reason))) << choice.reason.toStdString();
  }
}

// Only user id 0 with the sandbox on is blocked; an ordinary user never needs the variables. The
// switch has to match as a whole word: "--no-sandbox" among other flags lifts the block, while
// "--no-sandboxing" merely begins the same and does not.
TEST(WebviewRenderingTest, TheEngineDoesNotStartAsRootWithItsSandboxOn) {
  struct Case {
    unsigned user;
    QProcessEnvironment env;
    bool blocked;
  } cases[] = {
      {0, environment({}), true},
      {0, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}), false},
      // The engine reads the variable being there, whatever it says.
      {0, environment({{"QTWEBENGINE_DISABLE_SANDBOX", ""}}), false},
      {0, environment({{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox"}}), false},
      {0, environment({{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandboxing"}}), true},
      {1000, environment({}), false},
  };
  for (const Case &c : cases) {
    const std::optional<QString> blocker = webviewCefStartBlocker(c.user, c.env);
    EXPECT_EQ(blocker.has_value(), c.blocked) << c.user << " " << c.env.toStringList().join(' ').toStdString();
    // The text is read only where there is one. It has to name both the cause and the setting that
    // gets round it, as the user is left with nothing else to go by.
    if (blocker) {
      EXPECT_TRUE(blocker->contains("can't run as root with its sandbox on")) << blocker->toStdString();
      EXPECT_TRUE(blocker->contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << blocker->toStdString();
    }
  }
}

// Three things have to hold before the flag is added: software rendering, a sandbox that is off,
// and no "--no-zygote" there already. An expected nullopt means the environment is to be left as
// it is.
TEST(WebviewRenderingTest, OnlyTheSoftwarePathWithoutTheSandboxStartsTheEngineWithoutAZygote) {
  using enum WebviewRendering;
  const QStringList plain{QStringLiteral("tarnwick")};
  // The expected flags are the whole new value of the variable, not just the addition. Existing
  // flags come first and keep their quoting, and outer blanks are dropped: " --lang=de " becomes
  // "--lang=de --no-zygote". In the last case the variable is set already and hides the command
  // line anyway, so adding to it loses nothing.
  struct Case {
    WebviewRendering rendering;
    QProcessEnvironment env;
    QStringList arguments;
    std::optional<QString> flags;
  } cases[] = {
      {software, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}), plain, "--no-zygote"},
      {software, environment({{"QTWEBENGINE_DISABLE_SANDBOX", ""}, {"QTWEBENGINE_CHROMIUM_FLAGS", " --lang=de "}}),
       plain, "--lang=de --no-zygote"},
      {software, environment({{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --user-agent=\"a b\""}}), plain,
       "--no-sandbox --user-agent=\"a b\" --no-zygote"},
      // The sandbox needs the zygote.
      {software, environment({}), plain, std::nullopt},
      {software, environment({{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandboxing"}}), plain, std::nullopt},
      {software, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--no-zygote"}}),
       plain, std::nullopt},
      {opengl, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}), plain, std::nullopt},
      // The variable would hide the command line's switches.
      {software, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}),
       {"tarnwick", "--webEngineArgs", "--lang=de"}, std::nullopt},
      {software, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--lang=de"}}),
       {"tarnwick", "--webEngineArgs", "--lang=fr"}, "--lang=de --no-zygote"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(webviewCefEngineFlags(c.rendering, c.env, c.arguments), c.flags)
        << int(c.rendering) << " " << c.env.toStringList().join(' ').toStdString() << " "
        << c.arguments.join(' ').toStdString();
}

// A failure is told by the engine's error name or, where that is empty, by the HTTP status.
// Several names share a sentence, and a missing file reads the same as a 404. Another error status
// such as 503 is quoted with its number, and whatever is not recognised gets the general sentence,
// so the text is never empty.
TEST(LoadFailureTest, TheReasonIsSaidInPlainWords) {
  struct Case {
    QString name;
    int httpStatus;
    QString text;
  } cases[] = {
      {"net::ERR_CONNECTION_REFUSED", 0, "The app's server refused the connection."},
      {"net::ERR_EMPTY_RESPONSE", 0, "The app's server closed the connection without an answer."},
      {"net::ERR_CONNECTION_CLOSED", 0, "The app's server closed the connection without an answer."},
      {"net::ERR_CONNECTION_RESET", 0, "The connection to the app's server was cut off."},
      {"net::ERR_TIMED_OUT", 0, "The app's server did not answer in time."},
      {"net::ERR_CONNECTION_TIMED_OUT", 0, "The app's server did not answer in time."},
      {"net::ERR_NAME_NOT_RESOLVED", 0, "The app's server address could not be found."},
      {"net::ERR_FILE_NOT_FOUND", 0, "The app's server has no page at this address."},
      {"", 404, "The app's server has no page at this address."},
      {"", 503, "The app's server answered with an error (HTTP 503)."},
      {"net::ERR_FAILED", 0, "The app's page could not be loaded."},
      {"", 0, "The app's page could not be loaded."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(plainLoadFailure(c.name, c.httpStatus), c.text) << c.name.toStdString();
}

} // namespace
} // namespace tarnwick::standins
