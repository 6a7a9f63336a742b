/*
 * Tests the host side of an application library: the C struct handed to its entry function, the
 * view that shows its root widget, and the loader that opens it. An entry function in this program
 * stands in for the library's, so the struct is checked without loading anything.
 */
#include "engine/host/app_loader.h"
#include "engine/host/engine_project.h"
#include "engine/host/view_controller.h"
#include "engine/texture_registry.h"

#include "tests/support/test_support.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tarnwick::engine;

namespace {

// The entry is a plain function with no room for captures, so it leaves the struct here for the
// test to read.
const TarnwickEngineHost *seen = nullptr;
int recordingEntry(const TarnwickEngineHost *host) {
  seen = host;
  host->setRootWidget(host->context, new QWidget);
  return 0;
}

TEST(EngineHostTest, ArgumentsThatAreNotUtf8AreEmpty) {
  EXPECT_EQ(utf8OrEmpty("plain"), QByteArray("plain"));
  EXPECT_EQ(utf8OrEmpty("gr\xc3\xbc\xc3\x9f"), QByteArray("gr\xc3\xbc\xc3\x9f"));
  EXPECT_EQ(utf8OrEmpty("\xff"), QByteArray());
  EXPECT_EQ(utf8OrEmpty("\xed\xa0\x80"), QByteArray()); // an encoded surrogate
  // A zero byte is valid UTF-8 but would end a C string early, so the whole argument is emptied.
  EXPECT_EQ(utf8OrEmpty(QByteArray("a\0b", 3)), QByteArray());
}

TEST(EngineHostTest, TheEntryGetsTheVersionedStructAndItsRootFillsTheView) {
  // The bad second argument becomes an empty string and is not removed, so "three" keeps index 2.
  ViewController view(EngineProject{QStringLiteral("/x/app.so"), {"one", "\xff", "three"}});
  ASSERT_FALSE(view.start(&recordingEntry).has_value());
  ASSERT_EQ(seen, &view.hostStruct());
  EXPECT_EQ(seen->version, TARNWICK_ENGINE_HOST_VERSION);
  EXPECT_EQ(seen->size, sizeof(TarnwickEngineHost));
  EXPECT_EQ(seen->messenger, &view.appMessenger());
  // The application adopts the surfaces the host's plug-ins register there.
  EXPECT_EQ(seen->textures, &textureRegistry());
  ASSERT_EQ(seen->argumentCount, 3);
  EXPECT_STREQ(seen->arguments[0], "one");
  EXPECT_STREQ(seen->arguments[1], "");
  EXPECT_STREQ(seen->arguments[2], "three");
  // The name reaches the same registrar through the C call and through the view. Plug-ins talk
  // over messenger(), the application over appMessenger().
  PluginRegistrar *registrar = seen->registrar(seen->context, "file_selector");
  EXPECT_EQ(registrar, &view.registrar(QStringLiteral("file_selector")));
  EXPECT_EQ(&registrar->messenger(), &view.messenger());

  view.resize(300, 200);
  view.show();
  int frames = 0;
  view.setNextFrameCallback([&] { ++frames; });
  view.forceRedraw();
  ASSERT_TRUE(tarnwick::test::waitUntil([&] { return frames == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(view.rootWidget()->size(), view.size());
  // The struct belongs to the view, which ends with this test.
  seen = nullptr;
}

TEST(EngineHostTest, LoaderRefusesWhatIsNoApplication) {
  const auto missing = loadApp(QStringLiteral("/nonexistent/app.so"));
  ASSERT_TRUE(std::holds_alternative<AppLoadFailure>(missing));
  EXPECT_EQ(std::get<AppLoadFailure>(missing).text(), QStringLiteral("/nonexistent/app.so: no such library"));
  // The file exists, so the refusal comes from its content and not from the path check.
  const QString junk = tarnwick::test::testRoot() + QStringLiteral("/junk.so");
  ASSERT_TRUE(tarnwick::test::writeFile(junk, "not a library"));
  EXPECT_TRUE(std::holds_alternative<AppLoadFailure>(loadApp(junk)));
}

} // namespace
