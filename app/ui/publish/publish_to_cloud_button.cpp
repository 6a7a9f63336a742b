/*
 * Turns a press of the publish button into a cloud publish run and a dialog that follows it to its
 * end. The press starts the run through the controller, and the dialog then redraws itself from
 * the run's phase on each changed signal: text, banner, terminal or done panel, and actions.
 * Closing during an active run leads to a confirmation, whose answer either cancels the run or
 * returns focus to the terminal. The dialog holds the run through a QPointer, so handlers check it
 * before use.
 */
#include "app/ui/publish/publish_to_cloud_button.h"

#include "app/theme/app_theme.h"
#include "app/ui/publish/mono_runs_text_p.h"
#include "app/ui/terminal/interactive_terminal_view.h"
#include "app/util/open_url.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "core/async/async.h"
#include "kest/src/components/alert.h"
#include "kest/src/components/button.h"
#include "kest/src/components/card.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/gap.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/text.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTimer>

namespace tarnwick {

namespace {

const QString kPublishLabel = QStringLiteral("Publish to Cloud");

kest::KestIcon *icon(char32_t codePoint, double size, std::optional<kest::Color> color = std::nullopt) {
  return new kest::KestIcon({.icon = {codePoint}, .size = size, .color = color});
}

kest::KestText *text(const QString &value, std::optional<kest::TextStyle> style = std::nullopt) {
  return new kest::KestText({.text = value, .style = std::move(style)});
}

// Runs `action` in the next event-loop turn: an action may rebuild the
// actions row, and the pressed button must not be deleted under its press.
std::function<void()> later(QObject *context, std::function<void()> action) {
  // The context object ties the call to the widget's life: if it is destroyed before the next
  // turn, Qt drops the call, so the action never runs on a deleted dialog.
  return [context, action = std::move(action)] { QTimer::singleShot(0, context, action); };
}

// An empty onPressed gives a disabled button, which is how the "Stopping…" action is made. The
// label doubles as the object name.
kest::KestButton *actionButton(const QString &label, kest::KestButtonVariant variant, QWidget *parent,
                               std::function<void()> onPressed, QWidget *leading = nullptr) {
  auto *button = new kest::KestButton({.variant = variant}, text(label), parent);
  button->setObjectName(label);
  if (leading)
    button->setLeading(leading);
  if (onPressed)
    button->setOnPressed(std::move(onPressed));
  else
    button->setEnabledProp(false);
  return button;
}

// Picks the description for the current phase, with the command as a separate mono run so that
// MonoRunsText can set it apart. Running and cancelling share one text, so asking to stop does not
// change the paragraph above the terminal.
std::vector<TextRun> descriptionRuns(const CloudPublishRun &run) {
  switch (run.phase()) {
  case CloudPublishPhase::running:
  case CloudPublishPhase::cancelling:
    return {{QStringLiteral("This runs ")},
            {CloudPublishRun::displayCommand, true},
            {QStringLiteral(" for your project. The first time, it sets up a Brevix Cloud project; after that, "
                            "it deploys your latest code. Answer its questions in the terminal below.")}};
  case CloudPublishPhase::succeeded:
    return {{QStringLiteral("Your project is deployed and running on Brevix Cloud.")}};
  case CloudPublishPhase::failed:
    return {{QStringLiteral("Publishing did not finish.")}};
  case CloudPublishPhase::cancelled:
    return {{QStringLiteral("Publishing was cancelled.")}};
  }
  // Reached only if the phase holds none of the listed values; the description is then empty.
  return {};
}

} // namespace

// Button ---------------------------------------------------------------------

PublishToCloudButton::PublishToCloudButton(CloudPublishView *controller, bool compact, QWidget *parent)
    : KestWidget(parent), _controller(controller), _compact(compact) {
  build();
}

void PublishToCloudButton::setCompact(bool compact) {
  if (compact == _compact)
    return;
  _compact = compact;
  build();
}

// Builds the content anew for the current form, in the constructor and whenever compact flips.
// _content is the widget that gets placed and measured: the tooltip around the icon button when
// compact, the button itself otherwise. _button points at the pressable control in both forms, so
// both pointers must be set together.
void PublishToCloudButton::build() {
  // On the first build this is null, which delete accepts.
  delete _content;
  auto press = [this] {
    if (!_controller)
      return;
    try {
      showPublishToCloudDialog(this, *_controller);
    } catch (const std::exception &error) {
      // No navigator or theme above the button: nowhere to show the dialog.
      qWarning("Publish to Cloud: %s", error.what());
    }
  };
  if (_compact) {
    auto *button = new kest::KestIconButton({.variant = kest::KestButtonVariant::outline,
                                             .iconSize = 16,
                                             .semanticsLabel = kPublishLabel,
                                             .width = 34,
                                             .height = 34},
                                            icon(kPublishIcon, 16));
    button->setOnPressed(press);
    _button = button;
    _content = new kest::KestTooltip(button, kPublishLabel, this);
  } else {
    _button = new kest::KestButton(
        {.variant = kest::KestButtonVariant::outline, .size = kest::KestButtonSize::sm, .height = 34},
        text(kPublishLabel), this);
    _button->setLeading(icon(kPublishIcon, 16));
    _button->setOnPressed(press);
    _content = _button;
  }
  _content->setParent(this);
  kest::KestWidget::placeBox(_content, rect());
  // Qt keeps a child added to an already visible parent hidden until it is shown, so a rebuild
  // after setCompact needs this call.
  _content->show();
  updateGeometry();
}

// Passes on the content's own overflow, so that a parent asking this wrapper learns of the focus
// ring drawn outside the button.
QMarginsF PublishToCloudButton::paintOverflow() const {
  return kest::KestWidget::overflowPixels(_content).toMarginsF();
}

bool PublishToCloudButton::event(QEvent *event) {
  // The button's overflow changed (its focus ring came or went): placed
  // again, and the parent places this anew around it.
  if (event->type() == QEvent::LayoutRequest && _content) {
    kest::KestWidget::placeBox(_content, box());
    updateGeometry();
  }
  return KestWidget::event(event);
}

QSize PublishToCloudButton::sizeHint() const { return _content ? _content->sizeHint() : QSize(); }

void PublishToCloudButton::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  if (_content)
    kest::KestWidget::placeBox(_content, box());
}

OneShot<std::optional<bool>> showPublishToCloudDialog(QWidget *context, CloudPublishView &controller) {
  // The run is started before the dialog exists, so the dialog must take its first state from the
  // run rather than wait for a signal.
  CloudPublishRun *run = controller.start();
  return showAppDialog<bool>(
      context, [run](QWidget *route) -> QWidget * { return new PublishToCloudDialog(run, route); }, std::nullopt,
      /*barrierDismissible=*/false);
}

// Dialog ---------------------------------------------------------------------

PublishToCloudDialog::PublishToCloudDialog(CloudPublishRun *run, QWidget *parent)
    : KestDialog({.variant = kest::KestDialogVariant::alert, .constraints = kest::BoxConstraints{760, 760}}, parent),
      _run(run) {
  // Title and description start empty; the rebuild at the end of the constructor fills them in.
  _title = text(QString());
  setTitle(_title);
  _description = new MonoRunsText({});
  setDescription(_description);
  // A close request while the run is active becomes the confirmation.
  _guard = new kest::KestPopGuard(this, true, [this] { confirmCancel(); });
  // The barrier does not dismiss, so the route leaves Escape to the page.
  new kest::KestKeyBindings(this, {{Qt::Key_Escape, Qt::NoModifier, false, [this] {
                                      // maybePop rather than pop: Escape has to go through the
                                      // guard, so that during an active run it asks for
                                      // confirmation instead of closing.
                                      if (kest::KestNavigator *navigator = kest::KestNavigator::of(this))
                                        navigator->maybePop();
                                    }}});
  if (_run)
    connect(_run, &CloudPublishRun::changed, this, &PublishToCloudDialog::rebuild);
  // Shows the phase the run is already in, since changes made before the connection above were not
  // received.
  rebuild();
}

// Brings the whole dialog in line with the run. It is called for each changed signal, so it must
// be cheap to repeat: the guard, texts and body are updated every time, but the actions only when
// the phase differs from the one they were built for.
void PublishToCloudDialog::rebuild() {
  if (!_run)
    return;
  const CloudPublishPhase phase = _run->phase();
  const bool active = isActive(phase);
  // Set on every pass, so a retry that makes the run active again also blocks closing again.
  _guard->setCanPop(!active);
  _title->setText(phase == CloudPublishPhase::succeeded ? QStringLiteral("Published to Brevix Cloud")
                                                        : QStringLiteral("Publish to Brevix Cloud"));
  _description->setRuns(descriptionRuns(*_run));
  // Runs before the phase check below because the run's terminal can be replaced, and the body has
  // to notice that even when the phase is unchanged.
  rebuildBody(phase);
  // _builtPhase is empty at first, so the first call gets past this and builds the actions. Later
  // signals within one phase leave the existing buttons in place.
  if (_builtPhase == phase)
    return;
  _builtPhase = phase;

  std::vector<QWidget *> actions;
  switch (phase) {
  case CloudPublishPhase::running:
    actions.push_back(actionButton(QStringLiteral("Cancel"), kest::KestButtonVariant::outline, this,
                                   later(this, [this] { confirmCancel(); })));
    break;
  case CloudPublishPhase::cancelling:
    // No handler is given, so the button is disabled and a second stop cannot be requested while
    // the first is under way.
    actions.push_back(actionButton(QStringLiteral("Stopping…"), kest::KestButtonVariant::outline, this, {},
                                   new kest::KestSpinner({.size = 14})));
    break;
  case CloudPublishPhase::succeeded:
    actions.push_back(actionButton(QStringLiteral("Done"), kest::KestButtonVariant::primary, this,
                                   later(this, [this] { close(); })));
    break;
  case CloudPublishPhase::failed:
  // Both endings offer the same choices; the banner and description tell them apart.
  case CloudPublishPhase::cancelled:
    actions.push_back(actionButton(QStringLiteral("Close"), kest::KestButtonVariant::outline, this,
                                   later(this, [this] { close(); })));
    actions.push_back(actionButton(QStringLiteral("Try again"), kest::KestButtonVariant::primary, this,
                                   later(this, [this] { retry(); })));
    break;
  }
  setActions(actions);
}

// Chooses between the done panel and the column of banner and terminal. The column and the
// terminal view are kept across calls where possible, while the banner is thrown away and made
// again each time.
void PublishToCloudDialog::rebuildBody(CloudPublishPhase phase) {
  if (phase == CloudPublishPhase::succeeded) {
    // Built once: further signals after success keep the panel, with the links the run had at that
    // moment.
    if (!_done) {
      _done = new PublishDonePanel(_run->links());
      setChild(new DialogBody(_done));
    }
    return;
  }
  // Needed on the first call, and again if the column has been destroyed, which the QPointer shows
  // by turning null.
  if (!_body) {
    _body = new kest::KestFlex(kest::Axis::vertical);
    _body->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
    _body->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
    _body->flexLayout()->setSpacing(12.0);
    setChild(new DialogBody(_body));
    _banner = nullptr;
  }
  // The banner, rebuilt for the phase.
  delete _banner.data();
  _banner = nullptr;
  if (phase == CloudPublishPhase::failed) {
    std::vector<TextRun> runs;
    // A failure message from the run takes precedence. Without one the text is composed from the
    // command and its exit code: code 2 ends in "stopped with exit code 2. The output below says
    // why."
    if (_run->failure())
      runs = {{*_run->failure()}};
    else
      runs = {{CloudPublishRun::displayCommand, true},
              {QStringLiteral(" stopped with exit code ") + QString::number(_run->exitCode().value_or(0)) +
               QStringLiteral(". The output below says why.")}};
    // The alert takes its description as one plain string, so the runs are joined here. Only the
    // composed, two-run text is then replaced by a widget with the mono command.
    QString description;
    for (const TextRun &run : runs)
      description += run.text;
    auto *alert = new kest::KestAlert({.variant = kest::KestAlertVariant::destructive,
                                       .title = QStringLiteral("Publishing failed"),
                                       .description = description},
                                      icon(kPublishFailedIcon, 16));
    // The command in the mono face, as in the description.
    if (runs.size() > 1)
      alert->setDescriptionWidget(new MonoRunsText(std::move(runs)));
    _banner = alert;
  } else if (phase == CloudPublishPhase::cancelled) {
    _banner = new kest::KestAlert(
        {.variant = kest::KestAlertVariant::primary,
         .title = QStringLiteral("Publishing cancelled"),
         .description = QStringLiteral(
             "Anything already set up on Brevix Cloud stays there. Try again to pick up where it stopped.")},
        icon(kCancelledIcon, 16));
  }
  if (_banner) {
    _banner->setObjectName(QStringLiteral("banner"));
    // Index 0 puts the banner above the terminal, which is already in the column when a run ends.
    _body->flexLayout()->insertWidget(0, _banner);
  }

  // A new model (a retried run) gets a new view.
  const bool readOnly = !isActive(phase);
  if (_view && _view->terminal() != _run->terminal()) {
    delete _view.data();
    _view = nullptr;
  }
  // Covers both the first build and a view just dropped because the run has a new terminal.
  if (!_view) {
    _view = new InteractiveTerminalView(_run->terminal(), {.readOnly = readOnly, .autofocus = true, .framed = true},
                                        _body);
    _view->setFixedHeight(380);
    _body->flexLayout()->addWidget(_view);
  }
  // A view that is kept still has to follow the phase: it takes input while the run is active and
  // becomes read-only once it ends.
  _view->setReadOnly(readOnly);
}

void PublishToCloudDialog::retry() {
  if (!_run)
    return;
  _run->retry();
  // Focus comes after the retry because a new terminal makes rebuildBody replace the view;
  // focusing first could pick the old one.
  focusTerminal();
}

void PublishToCloudDialog::focusTerminal() {
  if (_view)
    _view->setFocus(Qt::OtherFocusReason);
}

// Pops without a value. Only the Done, Close handlers call it, and those buttons are built for
// phases where the run has ended.
void PublishToCloudDialog::close() {
  if (kest::KestNavigator *navigator = kest::KestNavigator::of(this))
    navigator->pop();
}

void PublishToCloudDialog::confirmCancel() {
  // One question at a time, and only while running. During cancelling a further close request is
  // ignored here, because the stop has already been asked for.
  if (_confirming || !_run || _run->phase() != CloudPublishPhase::running)
    return;
  _confirming = true;
  const OneShot<std::optional<bool>> answer =
      showAppDialog<bool>(this, [](QWidget *route) { return buildCancelPublishDialog(route); });
  // The dialog and the answer are passed as parameters, not captured: the lambda object is gone
  // once this statement ends, while parameters are stored in the coroutine frame and stay valid
  // across the co_await.
  detach(
      [](QPointer<PublishToCloudDialog> self, OneShot<std::optional<bool>> answer) -> QCoro::Task<void> {
        const std::optional<bool> stop = co_await answer;
        // The dialog may have been destroyed while the question was open; nothing of it may be
        // touched then.
        if (!self)
          co_return;
        self->_confirming = false;
        // A confirmation closed without an answer gives an empty optional and counts as "Keep
        // going", so only an explicit true cancels the run.
        if (stop.value_or(false)) {
          // The run is checked again because it can disappear separately from the dialog during
          // the wait.
          if (self->_run)
            detach(self->_run->cancel(), QStringLiteral("Cloud publish cancel"));
        } else {
          self->focusTerminal();
        }
      }(this, answer),
      QStringLiteral("Cloud publish confirmation"));
}

// Done panel -------------------------------------------------------------------

namespace {

constexpr double kDoneIconSize = 20;
constexpr double kGapStep = 4; // logical pixels per unit of a kit gap

QWidget *linkRow(const QString &label, const QUrl &url, QWidget *parent) {
  auto *row = new kest::KestFlex(kest::Axis::horizontal, parent);
  row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);
  auto *name = new kest::KestText({.text = label});
  // The same fixed width in each row makes the links start at one left edge.
  name->setFixedWidth(72);
  row->flexLayout()->addWidget(name);
  auto *button = new kest::KestButton({.variant = kest::KestButtonVariant::link,
                                       .height = 28,
                                       .padding = kest::EdgeInsets::zero()},
                                      new kest::KestText({.text = url.toString(),
                                                          .softWrap = false,
                                                          .overflow = kest::TextOverflow::ellipsis}));
  button->setObjectName(label);
  button->setTrailing(icon(kOpenLinkIcon, 14));
  // The URL is copied into the handler, since the reference parameter ends with this call.
  button->setOnPressed([url] { detach(openLink(url), QStringLiteral("Open link")); });
  // The loose fit lets a short link keep its own width, while a long one is limited to the space
  // left and cut with an ellipsis.
  row->flexLayout()->addWidget(button, 1, kest::FlexFit::loose);
  // The label's muted look from the theme, applied when the row is themed.
  name->setObjectName(QStringLiteral("linkLabel"));
  return row;
}

} // namespace

PublishDonePanel::PublishDonePanel(std::optional<CloudProjectLinks> links, QWidget *parent) : KestWidget(parent) {
  setObjectName(QStringLiteral("donePanel"));
  auto *row = new kest::KestFlex(kest::Axis::horizontal);
  row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::start);
  row->flexLayout()->setSpacing(12.0);
  auto *iconColumn = new kest::KestFlex(kest::Axis::vertical);
  iconColumn->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  // Zero for now; refresh sets the real height once the heading's style is known.
  _iconGap = new kest::KestGap(0);
  iconColumn->flexLayout()->addWidget(_iconGap);
  _icon = icon(kDoneIcon, kDoneIconSize);
  _icon->setObjectName(QStringLiteral("doneIcon"));
  iconColumn->flexLayout()->addWidget(_icon);
  row->flexLayout()->addWidget(iconColumn);
  auto *column = new kest::KestFlex(kest::Axis::vertical);
  column->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  column->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
  _heading = text(links ? QStringLiteral("Done — ") + links->projectId() : QStringLiteral("Done"));
  _heading->setObjectName(QStringLiteral("heading"));
  column->flexLayout()->addWidget(_heading);
  if (links) {
    column->flexLayout()->addWidget(new kest::KestGap(2));
    for (const auto &[label, url] : {std::pair{QStringLiteral("Web"), links->web()},
                                     std::pair{QStringLiteral("API"), links->api()},
                                     std::pair{QStringLiteral("Insights"), links->insights()}}) {
      QWidget *link = linkRow(label, url, nullptr);
      // Collected so that refresh can restyle the labels on a theme change; the lookup relies on
      // the object name set in linkRow.
      _labels.push_back(link->findChild<kest::KestText *>(QStringLiteral("linkLabel")));
      column->flexLayout()->addWidget(link);
    }
  }
  row->flexLayout()->addWidget(column, 1);
  auto *card = new kest::KestCard({}, row);
  auto *layout = new kest::KestFlexLayout(kest::Axis::vertical, this);
  layout->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
  layout->setMainAxisSize(kest::MainAxisSize::min);
  layout->addWidget(card);
  // Has to come last: it uses the heading, gap, icon and labels created above.
  refresh();
}

void PublishDonePanel::refresh() {
  // Without a theme the styles and the gap stay as they are.
  if (const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this)) {
    // A heading: the kit's large style names no colour, and the dialog's
    // description style around it is muted.
    kest::TextStyle heading = theme->textTheme()->large();
    heading.color = theme->colorScheme()->foreground();
    _heading->setStyle(heading);
    // The icon's centre on the middle of the heading's capitals: the row
    // tops them both, and the line box puts the text below its own middle.
    const kest::TextLayout measured = kest::measureText(_heading->props().text, heading);
    const QTextLine first = measured.layout->lineAt(0);
    // Baseline minus half the capital height. A line at y 2 with ascent 15 and capitals 10 high
    // has its centre at 2 + 15 - 5 = 12.
    const double capCentre = first.y() + first.ascent() - QFontMetricsF(kest::toQFont(heading)).capHeight() / 2;
    // With that centre of 12, the icon of 20 needs 12 - 10 = 2 pixels above it, which is 0.5 gap
    // units. A centre above 10 pixels would give a negative gap, so it is held at 0.
    _iconGap->setUnits(std::max(0.0, capCentre - kDoneIconSize / 2) / kGapStep);
    // The muted style leaves its colour to the caller: the muted foreground.
    kest::TextStyle muted = theme->textTheme()->muted();
    muted.color = theme->colorScheme()->mutedForeground();
    for (kest::KestText *label : _labels)
      label->setStyle(muted);
    _icon->setColor(successColor(*theme->colorScheme()));
  }
  KestWidget::refresh();
}

// Confirmation -----------------------------------------------------------------

QWidget *buildCancelPublishDialog(QWidget *context) {
  auto *dialog = new kest::KestDialog({.variant = kest::KestDialogVariant::alert}, context);
  dialog->setTitle(text(QStringLiteral("Stop publishing?")));
  dialog->setDescription(text(QStringLiteral("The command is stopped where it is. Anything it has already set up "
                                             "on Brevix Cloud stays there, and running it again picks up from that.")));
  dialog->setChild(new DialogBody());
  // Makes the press handler for one answer. The value is copied into it, and the navigator is
  // looked up only when the handler runs.
  auto pop = [dialog](bool stop) {
    return later(dialog, [dialog, stop] {
      if (kest::KestNavigator *navigator = kest::KestNavigator::of(dialog))
        navigator->pop(stop);
    });
  };
  dialog->setActions({actionButton(QStringLiteral("Keep going"), kest::KestButtonVariant::outline, dialog, pop(false)),
                      actionButton(QStringLiteral("Stop"), kest::KestButtonVariant::destructive, dialog, pop(true))});
  return dialog;
}

} // namespace tarnwick

#include "moc_publish_to_cloud_button.cpp"
