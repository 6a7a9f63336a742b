#include "app/ui/server_log/migration_commands.h"

#include "app/theme/app_theme.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "kest/src/raw_components/overflow_fade.h"
#include "kest/src/components/button.h"
#include "kest/src/components/toaster.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/text.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <utility>

namespace tarnwick {
using namespace kest;

namespace {

const QString kNoAnswer = QStringLiteral("The runner did not answer.");
// The body's width in the dialog's widest panel (512 less its padding).
constexpr double kBodyWidth = 480;

// The height of the most whole lines of `font` that fit in `height`, as the
// text view's document lays them out.
int wholeLinesWithin(int height, const QFont &font) {
  QTextDocument one;
  one.setDocumentMargin(0);
  one.setDefaultFont(font);
  one.setPlainText(QStringLiteral("Xg"));
  const double line = one.size().height();
  if (line <= 0)
    return height;
  return int(std::floor(std::floor(height / line + 1e-6) * line + 1e-6));
}

// Binds each warning's last word, when short, to the word before it, so
// that no wrapped warning ends in a line of one short word ("data.").
// Copying the text gives plain spaces back.
QString bindLastShortWords(const QString &text) {
  constexpr qsizetype kShortWord = 12;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines) {
    const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
    if (space > 0 && !line[space - 1].isSpace() && line.size() - space - 1 <= kShortWord)
      line[space] = QChar::Nbsp;
  }
  return lines.join(QLatin1Char('\n'));
}

void toast(QWidget *context, const QString &title, const QString &description, bool destructive = false) {
  KestToaster *toaster = KestToaster::maybeOf(context);
  if (!toaster)
    return;
  const QString shown = description.trimmed();
  toaster->show(new KestToast(new KestText({.text = title}), shown.isEmpty() ? nullptr : new KestText({.text = shown}),
                              destructive ? KestToastVariant::destructive : KestToastVariant::primary));
}

// The runner's message, else the controller's error, else the fixed text.
QString failureText(const std::optional<MigrationResult> &result, const RunnerActionsView &controller) {
  if (result && !result->message.trimmed().isEmpty())
    return result->message;
  if (const std::optional<QString> error = controller.actionError(); error && !error->trimmed().isEmpty())
    return *error;
  return kNoAnswer;
}

// Creates the migration, forcing it after the user agreed to its warnings.
// None when the flow stops (context gone, the user declined); else the
// final result, which is itself none when the runner gave no answer.
QCoro::Task<std::optional<std::optional<MigrationResult>>> create(QPointer<QWidget> context,
                                                                  RunnerActionsView &controller, bool repair) {
  using Outcome = std::optional<std::optional<MigrationResult>>;
  QCoro::Task<std::optional<MigrationResult>> first =
      repair ? controller.createRepairMigration(false) : controller.createMigration(false);
  std::optional<MigrationResult> result = co_await first;
  if (!context)
    co_return Outcome{};
  if (result && result->abortedForWarnings) {
    OneShot<std::optional<bool>> answer = showForceMigrationDialog(
        context, repair ? QStringLiteral("repair migration") : QStringLiteral("migration"), result->message);
    const std::optional<bool> confirmed = co_await answer;
    if (!context || confirmed != true)
      co_return Outcome{};
    QCoro::Task<std::optional<MigrationResult>> forced =
        repair ? controller.createRepairMigration(true) : controller.createMigration(true);
    result = co_await forced;
    if (!context)
      co_return Outcome{};
  }
  co_return Outcome{std::move(result)};
}

} // namespace

bool migrationCommandsAllowed(const RunnerActionsView &controller) {
  const std::optional<RunnerStage> stage = controller.stage();
  return controller.client() && (stage == RunnerStage::running || stage == RunnerStage::degraded) &&
         !controller.stopping() && !controller.runningAction();
}

QCoro::Task<void> createRepairMigration(QWidget *widget, RunnerActionsView &controller) {
  // The controller's own guard answers none, which would end in a failure
  // toast: nothing is asked when the command cannot run.
  if (!widget || !migrationCommandsAllowed(controller))
    co_return;
  QPointer<QWidget> context(widget);
  QCoro::Task<std::optional<std::optional<MigrationResult>>> flow = create(context, controller, true);
  const auto outcome = co_await flow;
  if (!outcome || !context)
    co_return;
  const std::optional<MigrationResult> &result = *outcome;
  if (!result || result->isError)
    toast(context, QStringLiteral("Could not create a repair migration"), failureText(result, controller), true);
  else if (result->created)
    toast(context, QStringLiteral("Created a repair migration"), result->message);
  else
    toast(context, QStringLiteral("No repair migration needed"), result->message);
}

QCoro::Task<void> createAndApplyMigrations(QWidget *widget, RunnerActionsView &controller) {
  if (!widget || !migrationCommandsAllowed(controller))
    co_return;
  QPointer<QWidget> context(widget);
  QCoro::Task<std::optional<std::optional<MigrationResult>>> flow = create(context, controller, false);
  const auto outcome = co_await flow;
  if (!outcome || !context)
    co_return;
  const std::optional<MigrationResult> result = *outcome;
  if (!result || result->isError) {
    toast(context, QStringLiteral("Could not create a migration"), failureText(result, controller), true);
    co_return;
  }
  const bool created = result->created;
  const QString failedTitle = created ? QStringLiteral("Created a migration, but could not apply it")
                                      : QStringLiteral("Could not apply migrations");
  // The runner may have gone since the creation; the controller would then
  // apply nothing and record no failure, which must not read as applied.
  if (!migrationCommandsAllowed(controller)) {
    toast(context, failedTitle, kNoAnswer, true);
    co_return;
  }
  QCoro::Task<void> apply = controller.applyMigrations();
  co_await apply;
  if (!context)
    co_return;
  if (controller.failedAction() == RunnerAction::applyMigrations)
    toast(context, failedTitle, controller.actionError().value_or(QString()), true);
  else
    toast(context, created ? QStringLiteral("Migration created and applied") : QStringLiteral("Migrations applied"),
          result->message);
}

ForceMigrationDialog::ForceMigrationDialog(QString kind, QString warnings, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _kind(std::move(kind)),
      _warnings(std::move(warnings)), _text(new QTextEdit), _cancel(nullptr), _create(nullptr) {
  setTitle(new KestText({.text = QStringLiteral("Create the ") + _kind + QStringLiteral(" anyway?")}));
  setDescription(new KestText({.text = QStringLiteral("The migration was not created because of the warnings "
                                                      "below. Creating it anyway may lose data when it is applied.")}));
  _text->setReadOnly(true);
  _text->setFrameShape(QFrame::NoFrame);
  _text->setLineWrapMode(QTextEdit::WidgetWidth);
  _text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _text->viewport()->setAutoFillBackground(false);
  _text->setAutoFillBackground(false);
  _text->document()->setDocumentMargin(0);
  _text->setPlainText(bindLastShortWords(_warnings.trimmed()));
  _text->setAccessibleName(QStringLiteral("Warnings"));
  setChild(new DialogBody(_text, this));
  auto *bar = new KestScrollbar(_text->viewport(), KestScrollPosition::following(_text->verticalScrollBar()));
  new kest::KestOverflowFade(_text, bar->position());
  // Built under the dialog, where the theme is.
  _cancel = new KestButton({.variant = KestButtonVariant::outline}, new KestText({.text = QStringLiteral("Cancel")}),
                           this);
  _create = new KestButton({.variant = KestButtonVariant::destructive},
                           new KestText({.text = QStringLiteral("Create anyway")}), this);
  QPointer<ForceMigrationDialog> self(this);
  auto closeWith = [self](bool value) {
    if (KestNavigator *navigator = self ? KestNavigator::maybeOf(self) : nullptr)
      navigator->pop(value);
  };
  _cancel->setOnPressed([closeWith] { closeWith(false); });
  _create->setOnPressed([closeWith] { closeWith(true); });
  setActions({_cancel, _create});
  ForceMigrationDialog::refresh();
}

void ForceMigrationDialog::refresh() {
  // Also called before the route places the dialog under its theme.
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
    TextStyle style = theme->textTheme()->muted().copyWith({.fontSize = 12.0, .fontFamily = kMonoFont});
    _text->setFont(toQFont(style));
    QPalette palette = _text->palette();
    palette.setColor(QPalette::Text, QColor::fromRgba(style.color.value_or(theme->colorScheme()->mutedForeground()).value()));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, QColor::fromRgba(theme->colorScheme()->selection().value()));
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    _text->setPalette(palette);
    // As high as the text, at most 240; beyond that it scrolls, showing
    // whole lines (a sliver of the next would look like a smudge).
    const TextLayout laid = measureText(_text->document()->toRawText(), style, kBodyWidth);
    const int whole = int(std::ceil(laid.height)) + 2;
    _text->setFixedHeight(whole <= kMaxWarningsHeight ? whole : wholeLinesWithin(kMaxWarningsHeight, _text->font()));
  }
  KestDialog::refresh();
}

// The focus starts on the safe answer: the warnings come first in the
// order, but a caret in them would read as a field to type in, and Enter
// must not create what they warn of.
void ForceMigrationDialog::showEvent(QShowEvent *event) {
  KestDialog::showEvent(event);
  if (!std::exchange(_shown, true))
    _cancel->setFocus(Qt::OtherFocusReason);
}

OneShot<std::optional<bool>> showForceMigrationDialog(QWidget *context, const QString &kind,
                                                      const QString &warnings) {
  return showAppDialog<bool>(context, [kind, warnings](QWidget *route) -> QWidget * {
    return new ForceMigrationDialog(kind, warnings, route);
  });
}

} // namespace tarnwick

#include "moc_migration_commands.cpp"
