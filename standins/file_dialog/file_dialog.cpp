/*
 * Serves one method of a channel with an asynchronous folder chooser. Each call's arguments are
 * checked first, then a dialog is built and opened, and the handler returns before the user has
 * answered. The reply is copied into the finished handler, which sends the result later. Both
 * handlers share one guarded pointer, which limits the chooser to one at a time.
 */
#include "standins/file_dialog/file_dialog.h"

#include "engine/method_channel.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace tarnwick::standins {

namespace {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodReply;

const QString kChannel = QStringLiteral("dev.brevix.tarnwick/file_dialog");

struct Arguments {
  QString confirmLabel;
  std::optional<QString> initialDirectory;
};

std::optional<Arguments> parse(const EncodableValue &arguments) {
  const EncodableValue *label = arguments.find(QStringLiteral("confirmButtonText"));
  const EncodableValue *initial = arguments.find(QStringLiteral("initialDirectory"));
  if (!label || !label->text())
    return std::nullopt;
  // A missing key and an explicit null both mean no starting folder, but any other value without
  // text rejects the whole call.
  if (initial && !initial->isNull() && !initial->text())
    return std::nullopt;
  return Arguments{*label->text(), initial ? initial->text() : std::nullopt};
}

} // namespace

void registerFileDialog(engine::PluginRegistrar &registrar) {
  // Guarded because the handler may outlive the view; data() is then null and the dialog opens
  // without a parent.
  const QPointer<QWidget> view(registrar.view());
  // Held on the heap so that all copies of the handler see the same pointer. It also turns null if
  // the dialog is destroyed along with its parent, so a dead dialog can't block later requests.
  auto open = std::make_shared<QPointer<QFileDialog>>();
  engine::MethodChannel(registrar.messenger(), kChannel)
      .setMethodCallHandler([view, open](const MethodCall &call, const MethodReply &reply) {
        if (call.method != QLatin1String("chooseDirectory")) {
          reply.notImplemented();
          return;
        }
        const std::optional<Arguments> arguments = parse(call.arguments);
        if (!arguments) {
          reply.error(QStringLiteral("bad_arguments"),
                      QStringLiteral("Expected {confirmButtonText, initialDirectory}."));
          return;
        }
        if (*open) {
          reply.success(); // one chooser at a time
          return;
        }
        // Not exec() nor the static getters: those spin a nested event loop.
        // Native dialogs stay allowed, so a desktop portal is used where
        // there is one.
        auto *dialog = new QFileDialog(view.data());
        dialog->setWindowTitle(arguments->confirmLabel);
        dialog->setAccessibleName(arguments->confirmLabel);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setLabelText(QFileDialog::Accept, arguments->confirmLabel);
        dialog->setWindowModality(Qt::WindowModal);
        if (arguments->initialDirectory)
          dialog->setDirectory(*arguments->initialDirectory);
        *open = dialog;
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply, open](int result) {
          *open = nullptr;
          const QStringList chosen = dialog->selectedFiles();
          if (result == QDialog::Accepted && !chosen.isEmpty())
            reply.success(chosen.first());
          else
            reply.success();
          // Deferred, as the dialog is still emitting the signal that runs this.
          dialog->deleteLater();
        });
        dialog->open();
      });
}

} // namespace tarnwick::standins
