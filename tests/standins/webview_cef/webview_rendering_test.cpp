// What decides before the application exists: the browser view's rendering
// and whether the engine may start at all.
#include "standins/webview_cef/webview_cef.h"

#include <gtest/gtest.h>

namespace tarnwick::standins {
namespace {

QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values) {
  QProcessEnvironment env;
  for (const auto &[name, value] : values)
    env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
  return env;
}

TEST(WebviewRenderingTest, TheVariableOrTheMachineChooses) {
  using enum WebviewRendering;
  const std::optional<bool> gpu = true, noDirect = false, noDisplay = std::nullopt;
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
    const WebviewRenderingChoice choice = chooseWebviewRendering(c.env, [&] { return c.display; });
    EXPECT_EQ(choice.rendering, c.expected) << c.env.toStringList().join(' ').toStdString();
    EXPECT_TRUE(choice.reason.contains(QString::fromLatin1(c.reason))) << choice.reason.toStdString();
  }
}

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
    if (blocker) {
      EXPECT_TRUE(blocker->contains("cannot run as root with the browser's sandbox on")) << blocker->toStdString();
      EXPECT_TRUE(blocker->contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << blocker->toStdString();
    }
  }
}

} // namespace
} // namespace tarnwick::standins
