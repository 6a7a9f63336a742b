/*
 * Checks how the theme controller reads its mode from the preferences, tells its listeners and
 * writes a change back. The fixture joins an in-memory store, a controller that gets the store
 * through a callback, and a counter on the changed signal. The tests await load() or setMode() and
 * then compare the mode, the counter and the stored values.
 */
#include "app/theme/theme_controller.h"

#include "tests/support/await_task.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using test::awaitTask;
using kest::ThemeMode;

struct Fixture {
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  // The callback reads the member when it is called, so a test can put another store in place
  // before the controller first asks. It captures `this`, so a fixture must stay where it was
  // built.
  ThemeController controller{[this]() -> std::shared_ptr<PreferencesStore> { return store; }};
  int notified = 0;
  Fixture() { QObject::connect(&controller, &ThemeController::changed, [this] { ++notified; }); }
};

TEST(ThemeControllerTest, LoadReadsOnlyExactNamesAndAlwaysNotifies) {
  const struct {
    QVariant stored;
    ThemeMode mode;
  } cases[] = {
      {QStringLiteral("light"), ThemeMode::light}, {QStringLiteral("dark"), ThemeMode::dark},
      {QStringLiteral("Dark"), ThemeMode::system}, {QStringLiteral("system"), ThemeMode::system},
      {QVariant(), ThemeMode::system},             {QVariant(7), ThemeMode::system},
  };
  for (const auto &c : cases) {
    Fixture f;
    // The invalid variant leaves the fixture's empty store in place, which covers a missing key.
    if (c.stored.isValid())
      f.store = std::make_shared<MemoryPreferencesStore>(QVariantMap{{"theme_mode", c.stored}});
    awaitTask(f.controller.load());
    EXPECT_EQ(f.controller.mode(), c.mode) << c.stored.toString().toStdString();
    EXPECT_EQ(f.notified, 1) << c.stored.toString().toStdString();
  }
}

TEST(ThemeControllerTest, SetModeNotifiesBeforeItStoresAndSkipsTheCurrentMode) {
  Fixture f;
  // A new controller is already in system mode, so this call neither notifies nor writes.
  awaitTask(f.controller.setMode(ThemeMode::system));
  EXPECT_EQ(f.notified, 0);
  EXPECT_TRUE(f.store->values().isEmpty());

  // Empty means the listener never ran; holding an invalid variant means it ran while the key was
  // still missing.
  std::optional<QVariant> storedWhenNotified;
  QObject::connect(&f.controller, &ThemeController::changed,
                   [&] { storedWhenNotified = f.store->values().value("theme_mode"); });
  awaitTask(f.controller.setMode(ThemeMode::dark));
  EXPECT_EQ(f.controller.mode(), ThemeMode::dark);
  ASSERT_TRUE(storedWhenNotified);
  EXPECT_FALSE(storedWhenNotified->isValid()); // the listener ran before the write
  EXPECT_EQ(f.store->values().value("theme_mode").toString(), "dark");

  awaitTask(f.controller.setMode(ThemeMode::light));
  EXPECT_EQ(f.store->values().value("theme_mode").toString(), "light");
  awaitTask(f.controller.setMode(ThemeMode::system));
  EXPECT_EQ(f.store->values().value("theme_mode").toString(), "system");
}

TEST(ThemeControllerTest, StoreFailuresReachTheAwaiterAndAFailedWriteKeepsTheMode) {
  ThemeController unreadable(
      []() -> std::shared_ptr<PreferencesStore> { throw PreferencesError("cannot open"); });
  EXPECT_THROW(awaitTask(unreadable.load()), PreferencesError);

  Fixture f;
  f.store->failWrites = true;
  EXPECT_THROW(awaitTask(f.controller.setMode(ThemeMode::light)), PreferencesError);
  // The mode changes and the signal goes out before the write, and the failure rolls neither back.
  EXPECT_EQ(f.controller.mode(), ThemeMode::light);
  EXPECT_EQ(f.notified, 1);
}

} // namespace
} // namespace tarnwick
