#pragma once

// The new-project screen: names the project, picks its parent folder and
// the coding tool to set it up for, runs the creation with its progress,
// shows a failure with its output, and on success closes itself and opens
// the project.

#include "app/dev_server/new_project_view.h"
#include "app/widgets/landing_scaffold.h"
#include "core/async/one_shot.h"
#include "kest/src/components/dialog.h"
#include "kest/src/utils/text_editing.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace kest {
class KestTheme;
class KestButton;
class KestInput;
class KestPopGuard;
class KestText;
template <class T> class KestRadioGroup;
template <class T> class KestRadio;
} // namespace kest

namespace tarnwick {

class ErrorBanner;

// Turns the whole text into lower case, keeping the selection; an edit
// that is already lower case passes unchanged.
kest::KestTextEditingValue lowerCaseFormatter(const kest::KestTextEditingValue &oldValue,
                                              const kest::KestTextEditingValue &newValue);

class NewProjectDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit NewProjectDialog(std::shared_ptr<NewProjectView> view, QWidget *parent = nullptr);
  ~NewProjectDialog() override;

  // Whether the screen may close on a back request.
  bool busy() const { return _busy; }
  bool canCreate() const;
  std::optional<QString> nameError() const;
  const QString &directory() const { return _directory; }
  const std::optional<IdeIntegration> &ide() const { return _ide; }
  const std::optional<QString> &progressLine() const { return _progress; }
  const std::optional<QString> &errorMessage() const { return _errorMessage; }
  const std::optional<QString> &leftBehind() const { return _leftBehind; }

  kest::KestInput *nameField() const { return _nameField; }
  kest::KestInput *locationField() const { return _locationField; }
  kest::KestButton *chooseButton() const { return _choose; }
  kest::KestText *nameMessage() const { return _nameMessage; }
  ErrorBanner *banner() const { return _banner; }
  QWidget *form() const { return _form; }
  QWidget *progressView() const { return _progressView; }
  kest::KestText *progressText() const { return _progressText; }
  // The name in the progress view's heading.
  kest::KestText *creatingName() const { return _creating; }
  kest::KestRadio<IdeIntegration> *radio(IdeIntegration ide) const;
  // The buttons shown now, left to right.
  const std::vector<kest::KestButton *> &actionButtons() const { return _buttons; }
  kest::KestButton *actionButton(const QString &label) const;

  // Runs the creation when the form allows it.
  void create();
  void chooseDirectory();

protected:
  void refresh() override;

private:
  enum class Actions { none, form, leftBehind };
  static QCoro::Task<void> runCreate(QPointer<NewProjectDialog> self, std::shared_ptr<NewProjectView> view,
                                     QString name, IdeIntegration ide, QString directory);
  static QCoro::Task<void> runOpen(QPointer<NewProjectDialog> self, std::shared_ptr<NewProjectView> view,
                                   QString folder);
  static QCoro::Task<void> runChoose(QPointer<NewProjectDialog> self, std::shared_ptr<NewProjectView> view,
                                     QString initial);
  // Still on screen: not closed, not closing.
  bool shown() const;
  void onNameChanged();
  void openProject(const QString &folder);
  void closeScreen();
  void clearError();
  void rebuild();
  void setActionsFor(Actions actions);
  QString trimmedName() const;

  std::shared_ptr<NewProjectView> _view;
  kest::KestTextEditingController *_nameController;
  kest::KestTextEditingController *_directoryController;
  QString _directory;
  std::optional<IdeIntegration> _ide;
  bool _busy = false;
  std::optional<QString> _progress;
  std::optional<QString> _errorMessage;
  std::optional<QString> _errorDetail;
  std::optional<QString> _errorOutput;
  std::optional<QString> _leftBehind;

  kest::KestPopGuard *_guard = nullptr;
  ErrorBanner *_banner;
  QWidget *_form;
  QWidget *_progressView;
  kest::KestText *_creating;
  kest::KestText *_progressText;
  kest::KestInput *_nameField;
  kest::KestText *_nameMessage;
  kest::KestInput *_locationField;
  // Under the location field: the dialog's theme, where a disabled field
  // is not faded, so the folder reads as a value.
  kest::KestTheme *_locationTheme = nullptr;
  kest::KestButton *_choose;
  kest::KestRadioGroup<IdeIntegration> *_radios;
  std::vector<kest::KestRadio<IdeIntegration> *> _radioItems;
  Actions _actions = Actions::none;
  std::vector<kest::KestButton *> _buttons;
};

// The landing layout holding the dialog, centred and scrolling, in the
// theme in force where the screen was built.
class NewProjectScreen : public LandingScaffold {
  Q_OBJECT
public:
  NewProjectScreen(std::shared_ptr<NewProjectView> view, kest::KestThemeData::Ptr theme, QWidget *parent = nullptr);
  NewProjectDialog *dialog() const { return _dialog; }

private:
  NewProjectScreen(NewProjectDialog *dialog, QWidget *content, QWidget *parent);
  NewProjectDialog *_dialog;
};

// Pushes the screen over `context`'s navigator with a plain fade; settles
// when it is closed.
OneShot<void> showNewProjectScreen(QWidget *context, std::shared_ptr<NewProjectView> view);
OneShot<void> showNewProjectScreen(QWidget *context, ProjectSession &session, const ToolchainSource &toolchains);

} // namespace tarnwick
