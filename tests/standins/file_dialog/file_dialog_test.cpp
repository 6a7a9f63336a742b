/*
 * Runs a folder request from the application's end of a messenger pair to a widget dialog on the
 * host's end and back. A test starts the chooser, keeps its task pending, finds the dialog under
 * the view, accepts or rejects it, and only then awaits the answer. Accepting yields the folder;
 * cancelling, a dialog already open, an absent handler and an error reply all yield none.
 */
#include "standins/file_dialog/file_dialog.h"

#include "app/session/folder_chooser.h"
#include "engine/method_channel.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::awaitTask;
using test::waitUntil;

// Both ends over one messenger pair: the chooser the application calls and
// the dialog the host program shows (Qt's own widget dialog offscreen).
class FileDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    view.show();
    standins::registerFileDialog(registrar);
  }
  // Rejects what a failed assertion left open while the messenger pair and the view still exist,
  // since members are destroyed only after this.
  void TearDown() override {
    for (QFileDialog *dialog : view.findChildren<QFileDialog *>())
      dialog->reject();
  }

  // The folder is created first because canonicalPath is empty for a missing one. Canonical paths
  // compare equal even if the test root lies behind a symbolic link.
  QString folder(const QString &name) const {
    QDir().mkpath(dir.filePath(name));
    return QDir(dir.filePath(name)).canonicalPath();
  }
  QFileDialog *openDialog() const {
    QFileDialog *dialog = nullptr;
    waitUntil([&] {
      dialog = view.findChild<QFileDialog *>();
      return dialog && dialog->isVisible();
    });
    return dialog;
  }

  QTemporaryDir dir{test::testRoot() + "/fd-XXXXXX"};
  // Declared before its users: the registrar takes the host end and the view's address, the
  // chooser the other end, so both are built later and destroyed earlier.
  engine::MessengerPair pair;
  QWidget view;
  engine::PluginRegistrar registrar{QStringLiteral("file_dialog"), pair.hostEnd(), &view};
  FolderChooser choose = channelFolderChooser(pair.appEnd());
};

TEST_F(FileDialogTest, AChosenFolderIsTheAnswer) {
  const QString start = folder("start");
  const QString target = folder("start/target");
  QCoro::Task<std::optional<QString>> chosen = choose(QStringLiteral("Open Project"), start);
  QFileDialog *dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Open Project"));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Project"));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->parentWidget(), &view);
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), start);

  dialog->setDirectory(target);
  // accept is protected in QFileDialog but public in QDialog; the virtual call still reaches the
  // file dialog's own version.
  static_cast<QDialog *>(dialog)->accept();
  EXPECT_EQ(awaitTask(std::move(chosen)), target);
  EXPECT_TRUE(waitUntil([&] { return view.findChild<QFileDialog *>() == nullptr; }));
}

TEST_F(FileDialogTest, ACancelledDialogAnswersNone) {
  QCoro::Task<std::optional<QString>> chosen = choose(QStringLiteral("Choose"), std::nullopt);
  QFileDialog *dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
  dialog->reject();
  EXPECT_EQ(awaitTask(std::move(chosen)), std::nullopt);
}

TEST_F(FileDialogTest, ARequestWhileADialogIsOpenAnswersNoneAtOnce) {
  QCoro::Task<std::optional<QString>> first = choose(QStringLiteral("Choose"), std::nullopt);
  QFileDialog *dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  // This must finish while the first dialog is still open; the first request stays pending and
  // gets its own answer below.
  EXPECT_EQ(awaitTask(choose(QStringLiteral("Choose"), std::nullopt)), std::nullopt);
  EXPECT_EQ(view.findChildren<QFileDialog *>().size(), 1);

  const QString target = folder("picked");
  dialog->setDirectory(target);
  static_cast<QDialog *>(dialog)->accept();
  EXPECT_EQ(awaitTask(std::move(first)), target);
  // Once it closed, the next request gets a dialog of its own.
  QCoro::Task<std::optional<QString>> next = choose(QStringLiteral("Choose"), std::nullopt);
  QFileDialog *again = openDialog();
  ASSERT_NE(again, nullptr);
  again->reject();
  EXPECT_EQ(awaitTask(std::move(next)), std::nullopt);
}

TEST(FolderChooser, NoHandlerOrAnErrorReplyAnswersNone) {
  engine::MessengerPair pair;
  FolderChooser choose = channelFolderChooser(pair.appEnd());
  EXPECT_EQ(awaitTask(choose(QStringLiteral("Choose"), std::nullopt)), std::nullopt);

  engine::EncodableValue seen;
  // The channel object is a temporary, yet the next request relies on the handler staying
  // registered with the host end.
  engine::MethodChannel(pair.hostEnd(), fileDialogChannelName)
      .setMethodCallHandler([&](const engine::MethodCall &call, const engine::MethodReply &reply) {
        seen = call.arguments;
        reply.error(QStringLiteral("busy"));
      });
  EXPECT_EQ(awaitTask(choose(QStringLiteral("Open Project"), QStringLiteral("/srv"))), std::nullopt);
  EXPECT_EQ(seen, engine::EncodableValue(engine::EncodableMap{
                      {QStringLiteral("confirmButtonText"), engine::EncodableValue("Open Project")},
                      {QStringLiteral("initialDirectory"), engine::EncodableValue("/srv")}}));
}

} // namespace
} // namespace tarnwick
