/*
 * Checks how the controller keeps its status right while refreshes, changes and disposal overlap.
 * The controller asks an integration for the status, stores the answer and emits changed(); add()
 * and remove() also read the status again. The scripted integration can hold an answer back, so a
 * test can choose the order in which refreshes end.
 */
#include "app/platform/linux/desktop_integration_controller.h"

#include "tests/app/platform/linux/fake_app_image.h"
#include "tests/app/platform/linux/scripted_integration.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QFile>

namespace tarnwick {
namespace {

using Status = DesktopIntegrationStatus;

class DesktopIntegrationControllerTest : public ::testing::Test, protected test::FakeAppImage {
protected:
  void SetUp() override { ASSERT_TRUE(create()); }
  std::shared_ptr<test::ScriptedIntegration> scripted() const {
    return std::make_shared<test::ScriptedIntegration>(integration());
  }
};

TEST_F(DesktopIntegrationControllerTest, AnOlderRefreshThatEndsLastKeepsTheNewerStatus) {
  auto integration = scripted();
  DesktopIntegrationController controller(integration);
  int changed = 0;
  QObject::connect(&controller, &DesktopIntegrationController::changed, &controller, [&] { ++changed; });
  OneShot<Status> first;
  // The first status query gets this pending answer, so the refresh below hangs until settle() is
  // called. The query made by add() finds no scripted answer left.
  integration->statusAnswers.push_back(first);
  QCoro::Task<void> slow = controller.refresh();
  test::awaitTask(controller.add());
  EXPECT_EQ(controller.status(), Status::addedByTarnwick);
  // The first refresh asked before the add and answers only now.
  first.settle(Status::notAdded);
  test::awaitTask(std::move(slow));
  EXPECT_EQ(controller.status(), Status::addedByTarnwick);
  // The only change is from unavailable to added; the late answer is dropped without a signal.
  EXPECT_EQ(changed, 1);
}

TEST_F(DesktopIntegrationControllerTest, AFailedChangeStillRefreshesThenPassesOn) {
  auto integration = scripted();
  DesktopIntegrationController controller(integration);
  EXPECT_EQ(controller.status(), Status::unavailable);
  test::awaitTask(controller.refresh());
  EXPECT_EQ(controller.status(), Status::notAdded);
  test::awaitTask(controller.add());
  ASSERT_EQ(controller.status(), Status::addedByTarnwick);
  // An entry someone else rewrote without the marker: remove fails, and the
  // status it leaves is read again.
  ASSERT_TRUE(test::writeFile(entryPath(), "[Desktop Entry]\nName=Tarnwick\nTryExec=" + added().toUtf8() + "\n"));
  EXPECT_THROW(test::awaitTask(controller.remove()), DesktopIntegrationException);
  EXPECT_EQ(controller.status(), Status::managedByOther);
}

TEST_F(DesktopIntegrationControllerTest, ADisposedControllerKeepsItsStatusAndTellsNobody) {
  DesktopIntegrationController controller(scripted());
  int changed = 0;
  QObject::connect(&controller, &DesktopIntegrationController::changed, &controller, [&] { ++changed; });
  // The refresh after disposal still ends normally, but its answer is not stored.
  controller.dispose();
  test::awaitTask(controller.refresh());
  EXPECT_EQ(controller.status(), Status::unavailable);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(controller.disposed());
}

} // namespace
} // namespace tarnwick
