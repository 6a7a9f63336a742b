/*
 * Asks for a name, a folder and an editor, then creates a project and opens it. The dialog's state
 * lives in a few fields, and rebuild() turns them into what is visible, enabled and escapable, so
 * code that changes a field calls it afterwards. create() moves the dialog to its progress view
 * and starts runCreate(), which ends either back in the form with an error or in runOpen(), which
 * closes the screen. The long steps are detached coroutines that can outlive the dialog, so they
 * check it again after waiting. The functions at the end put the dialog in a themed screen and
 * push that as a route.
 */
#include "app/ui/new_project_dialog.h"

#include "app/theme/app_theme.h"
#include "app/ui/logging_p.h"
#include "app/ui/screen_parts_p.h"
#include "app/util/format.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/error_banner.h"
#include "app/widgets/field_label.h"
#include "core/async/async.h"
#include "core/host/host_platform.h"
#include "kest/src/components/button.h"
#include "kest/src/components/input.h"
#include "kest/src/components/progress.h"
#include "kest/src/components/radio.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/icon.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace tarnwick {
using namespace kest;
using tarnwick::Space;
using tarnwick::ThemedText;
using tarnwick::WidthBox;

namespace {

constexpr char32_t kLocationIcon = 0xE0D7;
constexpr int kColumnWidth = 460;
constexpr int kRadioWidth = 148;
constexpr std::chrono::milliseconds kFade{200};

TextStyle smallSized(const KestThemeData &t, std::optional<Color> colour) {
  TextStyle style = t.textTheme()->small();
  style.fontSize = 11.0;
  // Without a colour the theme's own small text colour stays.
  if (colour)
    style.color = colour;
  return style;
}

KestFlex *column(double spacing, QWidget *parent = nullptr) {
  auto *c = new KestFlex(Axis::vertical, parent);
  c->flexLayout()->setMainAxisSize(MainAxisSize::min);
  c->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  c->flexLayout()->setSpacing(spacing);
  return c;
}

// The text cut with an ellipsis so it takes at most `lines` lines at
// `width`.
QString elideToLines(const QString &text, const TextStyle &style, double width, int lines) {
  if (!measureText(text, style, width, lines).exceededMaxLines)
    return text;
  // A binary search for the longest prefix that fits together with the ellipsis; low fits or is 0,
  // and nothing above high fits.
  int low = 0;
  int high = int(text.size());
  while (low < high) {
    // Rounding up keeps the search moving: with low 3 and high 4 it tries 4, while rounding down
    // would try 3 and set low to 3 for ever.
    const int mid = (low + high + 1) / 2;
    if (measureText(text.left(mid) + QStringLiteral("…"), style, width, lines).exceededMaxLines)
      high = mid - 1;
    else
      low = mid;
  }
  // Trimming avoids a space before the ellipsis. If not even one character fits, the ellipsis
  // stands alone.
  return text.left(low).trimmed() + QStringLiteral("…");
}

} // namespace

KestTextEditingValue lowerCaseFormatter(const KestTextEditingValue &, const KestTextEditingValue &newValue) {
  const QString lower = newValue.text.toLower();
  if (lower == newValue.text)
    return newValue;
  // The selection is carried over as it is. That holds for ASCII names, where lower-casing keeps
  // the length and so the offsets.
  return {lower, newValue.selection};
}

NewProjectDialog::NewProjectDialog(std::shared_ptr<NewProjectView> view, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _view(std::move(view)),
      _nameController(new KestTextEditingController(QString(), this)),
      _directoryController(new KestTextEditingController(QString(), this)) {
  // _directory keeps the real path, which is what creation and the folder picker get; the text
  // field only holds its prettified form. The view was moved into _view, so the parameter must not
  // be used here.
  _directory = _view->suggestedDirectory();
  _directoryController->setText(prettyPath(_directory));
  _guard = new KestPopGuard(this, true);

  setTitle(new KestText({.text = QStringLiteral("New Project")}));

  auto *body = column(0, this);
  // The form.
  auto *form = column(16, body);
  _form = form;
  _banner = new ErrorBanner({}, form);
  _banner->hide();
  form->flexLayout()->addWidget(_banner);

  auto *nameGroup = column(6, form);
  nameGroup->flexLayout()->addWidget(new FieldLabel(QStringLiteral("Project name"), nameGroup));
  _nameField = new KestInput({.autofocus = true}, nameGroup);
  _nameField->setController(_nameController);
  _nameField->setPlaceholder(new KestText({.text = QStringLiteral("my_app")}));
  _nameField->setAccessibleName(QStringLiteral("Project name"));
  _nameField->setInputFormatters({kestAllowOnly(QRegularExpression(QStringLiteral("[A-Za-z0-9_]"))),
                                  lowerCaseFormatter});
  // Enter bypasses the Create button and its disabled state, so create() has to check canCreate()
  // itself.
  _nameField->setOnSubmitted([this](const QString &) { create(); });
  nameGroup->flexLayout()->addWidget(_nameField);
  _nameMessage = new ThemedText({}, [](const KestThemeData &t) { return smallSized(t, t.colorScheme()->destructive()); },
                                nameGroup);
  _nameMessage->hide();
  nameGroup->flexLayout()->addWidget(_nameMessage);
  form->flexLayout()->addWidget(nameGroup);

  auto *locationGroup = column(6, form);
  locationGroup->flexLayout()->addWidget(new FieldLabel(QStringLiteral("Location"), locationGroup));
  auto *row = new KestFlex(Axis::horizontal, locationGroup);
  row->flexLayout()->setSpacing(8);
  row->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
  _locationField = new KestInput(
      {.style = TextStyle{.fontSize = 11.5, .fontFamily = kMonoFont}, .enabled = false}, row);
  _locationField->setController(_directoryController);
  _locationField->setLeading(new KestIcon({.icon = {kLocationIcon}, .size = 16.0}));
  _locationField->setAccessibleName(QStringLiteral("Location"));
  row->flexLayout()->addWidget(_locationField, 1);
  // A theme of its own for this row, so that refresh() can alter the disabled opacity here without
  // touching the rest of the dialog.
  _locationTheme = new KestTheme(row, KestTheme::maybeOf(this, false));
  _choose = new KestButton({.variant = KestButtonVariant::outline}, new KestText({.text = QStringLiteral("Choose…")}),
                           row);
  _choose->setOnPressed([this] { chooseDirectory(); });
  row->flexLayout()->addWidget(_choose);
  locationGroup->flexLayout()->addWidget(row);
  form->flexLayout()->addWidget(locationGroup);

  auto *ideGroup = column(6, form);
  ideGroup->flexLayout()->addWidget(new FieldLabel(QStringLiteral("External AI editor"), ideGroup));
  ideGroup->flexLayout()->addWidget(
      new ThemedText({.text = QStringLiteral("Installs agent skills and MCP servers for the editor you pick.")},
                     [](const KestThemeData &t) { return smallSized(t, t.colorScheme()->mutedForeground()); },
                     ideGroup));
  _radios = new KestRadioGroup<IdeIntegration>({.axis = Axis::horizontal, .spacing = 8.0, .runSpacing = 8.0}, {},
                                               ideGroup);
  std::vector<QWidget *> items;
  // One radio per enum value, so a new editor shows up here without further code. The radios are
  // also kept in _radioItems for radio() to search.
  for (const IdeIntegration ide : enumValues<IdeIntegration>()) {
    auto *box = new WidthBox(kRadioWidth, nullptr, _radios);
    auto *radio = new KestRadio<IdeIntegration>({.value = ide, .label = label(ide)}, box);
    box->setChild(radio);
    _radioItems.push_back(radio);
    items.push_back(box);
  }
  _radios->setItems(std::move(items));
  // rebuild() has to follow the choice because canCreate() is false until _ide has a value.
  _radios->setOnChanged([this](const std::optional<IdeIntegration> &value) {
    _ide = value;
    rebuild();
  });
  ideGroup->flexLayout()->addWidget(_radios);
  form->flexLayout()->addWidget(ideGroup);
  body->flexLayout()->addWidget(form);

  // The progress view.
  auto *progress = column(10, body);
  _progressView = progress;
  // "Creating " and the name in semibold.
  auto *heading = new KestFlex(Axis::horizontal, progress);
  heading->flexLayout()->setMainAxisSize(MainAxisSize::min);
  heading->flexLayout()->addWidget(new ThemedText({.text = QStringLiteral("Creating ")},
                                                  [](const KestThemeData &t) { return t.textTheme()->p(); }, heading));
  _creating = new ThemedText({.overflow = TextOverflow::ellipsis},
                             [](const KestThemeData &t) { return semibold(t.textTheme()->p()); }, heading);
  // The loose fit lets a short name take only its own width, while a long one is cut with an
  // ellipsis instead of widening the column.
  heading->flexLayout()->addWidget(_creating, 1, FlexFit::loose);
  progress->flexLayout()->addWidget(heading);
  progress->flexLayout()->addWidget(new KestProgress({}, progress));
  _progressText = new ThemedText({.maxLines = 2}, [](const KestThemeData &t) { return smallSized(t, std::nullopt); },
                                 progress);
  progress->flexLayout()->addWidget(_progressText);
  progress->hide();
  body->flexLayout()->addWidget(progress);

  setChild(new DialogBody(new WidthBox(kColumnWidth, body, this), this));
  // rebuild() touches the widgets made above, so neither the signal nor the first call may come
  // before them.
  connect(_nameController, &KestTextEditingController::changed, this, [this] { onNameChanged(); });
  rebuild();
}

NewProjectDialog::~NewProjectDialog() = default;

KestRadio<IdeIntegration> *NewProjectDialog::radio(IdeIntegration ide) const {
  for (KestRadio<IdeIntegration> *r : _radioItems)
    if (r->props().value == ide)
      return r;
  return nullptr;
}

// Buttons are found by the text of their label, so the strings here and in setActionsFor() must
// match. The result is null when the current set has no such button, as with Create during a
// creation.
KestButton *NewProjectDialog::actionButton(const QString &label) const {
  for (KestButton *b : _buttons)
    if (auto *text = qobject_cast<KestText *>(b->findChild<KestText *>()); text && text->props().text == label)
      return b;
  return nullptr;
}

QString NewProjectDialog::trimmedName() const { return _nameController->text().trimmed(); }

std::optional<QString> NewProjectDialog::nameError() const { return validateProjectName(trimmedName()); }

bool NewProjectDialog::canCreate() const {
  return !_busy && !trimmedName().isEmpty() && !nameError() && _ide.has_value();
}

// False once the route is no longer active, even if the dialog object still exists. Coroutines
// therefore test both the QPointer and this.
bool NewProjectDialog::shown() const {
  const KestRoute *route = KestRoute::maybeOf(this);
  return route && route->isActive();
}

void NewProjectDialog::clearError() {
  _errorMessage.reset();
  _errorDetail.reset();
  _errorOutput.reset();
}

// An error and a left-behind folder belong to the name that was tried. Dropping them on an edit
// also brings Cancel and Create back in place of Close and Open Anyway.
void NewProjectDialog::onNameChanged() {
  if (_errorMessage || _leftBehind) {
    clearError();
    _leftBehind.reset();
  }
  rebuild();
}

void NewProjectDialog::create() {
  if (!canCreate())
    return;
  // The name and the choice are copied before the state changes, so the creation works with what
  // was confirmed.
  const QString name = trimmedName();
  const IdeIntegration ide = *_ide;
  // Set before the coroutine starts: a second Enter then stops at canCreate() and cannot start
  // another creation.
  _busy = true;
  _progress = QStringLiteral("Starting Brevix…");
  clearError();
  _leftBehind.reset();
  rebuild();
  detach(runCreate(this, _view, name, ide, _directory), QStringLiteral("NewProjectDialog"));
}

// Everything is passed by value and so lives in the coroutine frame. The shared view stays alive
// through the waits even if the dialog is destroyed, and the QPointer tells when that has
// happened.
QCoro::Task<void> NewProjectDialog::runCreate(QPointer<NewProjectDialog> self, std::shared_ptr<NewProjectView> view,
                                              QString name, IdeIntegration ide, QString directory) {
  ProgressCallback onProgress = [self](const QString &line) {
    // Progress can still arrive after the screen was closed; such lines are dropped.
    if (!self || !self->shown())
      return;
    self->_progress = line;
    self->rebuild();
  };
  QString folder;
  try {
    QCoro::Task<QString> creating = view->create({ide}, name, onProgress, directory);
    folder = co_await creating;
  } catch (const ProjectCreationException &error) {
    if (!self || !self->shown())
      co_return;
    self->_busy = false;
    self->_progress.reset();
    self->_errorMessage = error.message();
    self->_errorDetail = error.detail();
    self->_errorOutput = error.output();
    // When the failed creation names a folder, rebuild() offers Close and Open Anyway; without one
    // the form's own buttons return.
    self->_leftBehind = error.projectDirectory();
    self->rebuild();
    co_return;
  } catch (...) {
    // Other exceptions carry only a text. Detail and output stay empty, as create() cleared them.
    const QString text = errorText(std::current_exception());
    if (!self || !self->shown())
      co_return;
    self->_busy = false;
    self->_progress.reset();
    self->_errorMessage = text;
    self->rebuild();
    co_return;
  }
  // The project exists now: a folder that could not be remembered must not
  // turn it into a failure.
  try {
    QCoro::Task<void> remembering = view->rememberDirectory(directory);
    co_await remembering;
  } catch (...) {
    qCWarning(uiLog).noquote() << "NewProjectDialog: " + errorText(std::current_exception());
  }
  // _busy is left true on success, so the progress view stays up and the form does not flash back
  // while the project opens.
  if (self && self->shown())
    self->openProject(folder);
}

void NewProjectDialog::chooseDirectory() { detach(runChoose(this, _view, _directory), QStringLiteral("NewProjectDialog")); }

QCoro::Task<void> NewProjectDialog::runChoose(QPointer<NewProjectDialog> self, std::shared_ptr<NewProjectView> view,
                                              QString initial) {
  QCoro::Task<std::optional<QString>> picking = view->pickDirectory(std::move(initial));
  const std::optional<QString> chosen = co_await picking;
  // No choice means the picker was cancelled, and the folder already set stays.
  if (!chosen || !self || !self->shown())
    co_return;
  // Normalised before it is stored, so the shown text and the path used for creation come from the
  // same value.
  self->_directory = currentHost().path().normalize(*chosen);
  self->_directoryController->setText(prettyPath(self->_directory));
  self->clearError();
  self->rebuild();
}

void NewProjectDialog::closeScreen() {
  KestRoute *route = KestRoute::maybeOf(this);
  if (!route || !route->isActive())
    return;
  // The popping can destroy the route while the predicate is still being asked, so it is watched
  // through a QPointer.
  QPointer<KestRoute> ours(route);
  // The test looks at this screen's route, not at the one passed in: anything lying on top is
  // popped first, then this screen, and then it stops.
  route->navigator()->popUntil([ours](KestRoute *) { return !ours || !ours->isActive(); });
}

void NewProjectDialog::refresh() {
  // It cannot be typed into, yet the folder is what it says: shown like a
  // value, in the field's own text colour.
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this))
    _locationTheme->setData(theme->copyWith({.disabledOpacity = 1.0}));
  // The row's theme is updated first, so the base refresh already finds the new data.
  KestDialog::refresh();
}

void NewProjectDialog::openProject(const QString &folder) {
  if (!shown())
    return;
  detach(runOpen(this, _view, folder), QStringLiteral("NewProjectDialog"));
}

QCoro::Task<void> NewProjectDialog::runOpen(QPointer<NewProjectDialog> self, std::shared_ptr<NewProjectView> view,
                                            QString folder) {
  // Closed once the project is open, when the screen under it no longer
  // shows the control this one was opened from: closed before, it handed
  // the focus back to that control, heard as it went.
  const auto closing = qScopeGuard([self] {
    // The guard also runs when opening throws, so the screen closes after a failed open as well.
    if (self)
      self->closeScreen();
  });
  co_await view->openProject(std::move(folder));
}

// Safe to call at any time after construction: it derives everything from the fields and keeps no
// state beyond the current set of buttons.
void NewProjectDialog::rebuild() {
  _guard->setCanPop(!_busy);
  _form->setVisible(!_busy);
  _progressView->setVisible(_busy);
  _creating->setText(trimmedName());
  // The line is cut to two lines at the column's 460 width, measured in the style the label really
  // uses, so long tool output does not make the dialog grow.
  _progressText->setText(elideToLines(_progress.value_or(QStringLiteral("Working…")), _progressText->resolvedStyle(),
                                      kColumnWidth, 2));

  _banner->setProps({.message = _errorMessage.value_or(QString()), .log = _errorDetail, .output = _errorOutput});
  _banner->setVisible(_errorMessage.has_value());

  // An empty name disables Create but shows no message, so a fresh dialog does not open with an
  // error.
  const std::optional<QString> message = trimmedName().isEmpty() ? std::nullopt : nameError();
  _nameMessage->setText(message.value_or(QString()));
  _nameMessage->setVisible(message.has_value());

  // A left-behind folder comes first, then a running creation, which has no buttons at all;
  // otherwise the form's pair is shown.
  setActionsFor(_leftBehind ? Actions::leftBehind : _busy ? Actions::none : Actions::form);
  // Escape is Cancel (or Close), and nothing while the creation runs.
  if (_busy && !_leftBehind)
    setOnEscape({});
  else
    setOnEscape([this] { closeScreen(); });
  // The buttons are kept between calls, so the enabled state has to be set again each time. There
  // is no Create button outside the form's set.
  if (KestButton *createButton = actionButton(QStringLiteral("Create")))
    createButton->setEnabledProp(canCreate());
}

void NewProjectDialog::setActionsFor(Actions actions) {
  // rebuild() runs on each change of the name; without this return the buttons would be replaced
  // at every keystroke.
  if (actions == _actions)
    return;
  _actions = actions;
  // Emptied before the new set is made, so actionButton() cannot find a button of the previous
  // one.
  _buttons.clear();
  auto button = [this](KestButtonVariant variant, const QString &text, std::function<void()> action) {
    auto *b = new KestButton({.variant = variant}, new KestText({.text = text}), this);
    b->setOnPressed(std::move(action));
    _buttons.push_back(b);
    return b;
  };
  switch (actions) {
  case Actions::leftBehind:
    button(KestButtonVariant::outline, QStringLiteral("Close"), [this] { closeScreen(); });
    button(KestButtonVariant::primary, QStringLiteral("Open Anyway"), [this] {
      // Checked at the press, since an edit of the name resets the folder.
      if (_leftBehind)
        openProject(*_leftBehind);
    });
    break;
  case Actions::form:
    button(KestButtonVariant::outline, QStringLiteral("Cancel"), [this] { closeScreen(); });
    button(KestButtonVariant::primary, QStringLiteral("Create"), [this] { create(); });
    break;
  case Actions::none:
    break;
  }
  // For Actions::none the list is empty, which takes the previous buttons away.
  setActions(std::vector<QWidget *>(_buttons.begin(), _buttons.end()));
}

namespace {

// The dialog built inside the theme it keeps: the studio's look inside the
// landing layout.
NewProjectDialog *themedDialog(std::shared_ptr<NewProjectView> view, KestThemeData::Ptr theme) {
  auto *themed = new KestSingleChildHost;
  // The theme is attached to the host before the dialog is built, because the dialog's constructor
  // already looks up a theme and resolves text styles.
  new KestTheme(themed, std::move(theme));
  auto *dialog = new NewProjectDialog(std::move(view), themed);
  themed->setChild(dialog);
  return dialog;
}

} // namespace

// Delegates so that the dialog exists before the base class is built: the base needs it as
// content, and _dialog keeps the same pointer.
NewProjectScreen::NewProjectScreen(std::shared_ptr<NewProjectView> view, KestThemeData::Ptr theme, QWidget *parent)
    : NewProjectScreen(themedDialog(std::move(view), std::move(theme)), nullptr, parent) {}

namespace {

// The dialog under its own theme, 24 inside the top and bottom; it centres
// its panel and scrolls its body itself.
QWidget *screenContent(NewProjectDialog *dialog) {
  // The parent is the themed host made by themedDialog(), so wrapping it keeps the theme between
  // the padding and the dialog.
  auto *padded = new KestSingleChildHost(dialog->parentWidget());
  padded->setChildPadding(QMarginsF(0, 24, 0, 24));
  return padded;
}

} // namespace

NewProjectScreen::NewProjectScreen(NewProjectDialog *dialog, QWidget *, QWidget *parent)
    : LandingScaffold(screenContent(dialog), parent), _dialog(dialog) {}

OneShot<void> showNewProjectScreen(QWidget *context, std::shared_ptr<NewProjectView> view) {
  // Read from the opener now and captured, since the page is built later under the navigator,
  // where another theme may apply.
  const KestThemeData::Ptr theme = KestTheme::of(context, false);
  auto *route = new KestPageRoute(
      [view, theme](QWidget *) -> QWidget * { return new NewProjectScreen(view, theme); }, true);
  route->setTransitionDurations(kFade, kFade);
  // Taken before the push, while the route is still in this function's hands; the caller can await
  // it to learn that the screen has gone.
  const OneShot<void> popped = route->popped();
  KestNavigator::of(context)->push(route);
  return popped;
}

OneShot<void> showNewProjectScreen(QWidget *context, ProjectSession &session, const ToolchainSource &toolchains) {
  // The session and the toolchain source reach the dialog only through this view, so the dialog
  // itself does not depend on either.
  return showNewProjectScreen(context, std::make_shared<SessionNewProjectView>(toolchains, session));
}

} // namespace tarnwick

#include "moc_new_project_dialog.cpp"
