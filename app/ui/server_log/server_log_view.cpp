/*
 * Shows one log as a filter bar over a list of rows, with a centred message in place of the list
 * when nothing is left to show. Log and level changes mark the view stale and queue one rebuild,
 * while a new search text or source rebuilds at once. The rebuild filters the log into rows that
 * point into the log's data, hands them to the list together with an owner that keeps that data
 * alive, and then lays out the view. Layout also decides whether the list, the message and the
 * button back to the end are visible.
 */
#include "app/ui/server_log/server_log_view.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/components/input.h"
#include "kest/src/components/select.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/text.h"
#include "kest/src/utils/text_editing.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;
using namespace std::chrono;

namespace {
constexpr char32_t kArrowDownGlyph = 0xE042;
constexpr char32_t kSearchGlyph = 0xE151;
constexpr char32_t kClearGlyph = 0xE1B2;
// Used at the left, top and right of the bar, and once more between the bar and the rows.
constexpr int kFilterBarPadding = 8;
constexpr double kLevelSelectMinWidth = 120;
} // namespace

// The inset counts on both sides: with characters 8 wide this gives 48 * 8 + 2 * 12 = 408.
double serverLogMinWidth() { return 48 * logCharWidth() + 2 * ServerLogRows::kInsetX; }

ServerLogView::ServerLogView(RunnerLog *log, LogSource source, LogViewController *controller,
                             std::optional<QString> emptyText, QWidget *parent)
    : KestWidget(parent), _log(log), _source(std::move(source)), _controller(controller),
      _emptyText(std::move(emptyText)), _rows(new ServerLogRows(this)),
      _empty(new KestText({.textAlign = TextAlign::center}, this)),
      _latest(new KestButton({.variant = KestButtonVariant::secondary, .size = KestButtonSize::sm},
                             new KestText({.text = QStringLiteral("Latest")}), this)),
      _search(new KestTextEditingController({}, this)) {
  // Needs the search controller, which the initialisers above have made, and creates the clear
  // button and icon that the handlers and the refresh below use.
  buildFilterBar();
  // After the filter bar in the Tab order, as on the screen.
  _rows->raise();
  _latest->setLeading(new KestIcon({.icon = IconData{kArrowDownGlyph}}));
  _latest->setOnPressed([this] { _rows->followNow(); });
  _latest->hide();
  // Leaving or regaining the end changes nothing but the button's visibility, so a new layout is
  // enough and the rows are not rebuilt.
  connect(_rows, &ServerLogRows::followChanged, this, [this] { place(); });
  connect(_log, &RunnerLog::changed, this, [this] { markStale(); });
  if (_controller)
    connect(_controller, &LogViewController::changed, this, [this] {
      // The select follows the new level at once, while the rows wait for the queued rebuild.
      syncLevelSelect();
      markStale();
    });
  connect(_search, &KestTextEditingController::changed, this, [this] {
    // A signal that leaves the text as it was stops here, which spares a filter run over the whole
    // log.
    if (_search->text() == _searchText)
      return;
    _searchText = _search->text();
    _clear->setVisible(!_searchText.isEmpty());
    recompute();
  });
  ServerLogView::refresh();
  // The first rows are built directly, so the view has content before the event loop runs.
  recompute();
}

ServerLogView::~ServerLogView() = default;

void ServerLogView::buildFilterBar() {
  _filterBar = new KestFlex(Axis::horizontal, this);
  _filterBar->flexLayout()->setSpacing(8.0);
  _input = new KestInput({}, _filterBar);
  _input->setController(_search);
  _input->setPlaceholder(new KestText({.text = QStringLiteral("Search the log")}));
  _searchIcon = new KestIcon({.icon = IconData{kSearchGlyph}, .size = 16});
  _input->setLeading(_searchIcon);
  _clear = new KestIconButton({.variant = KestButtonVariant::ghost,
                               .iconSize = 14,
                               .semanticsLabel = QStringLiteral("Clear the search"),
                               .width = 20,
                               .height = 20},
                              new KestIcon({.icon = IconData{kClearGlyph}}), _filterBar);
  // Clearing goes through the controller, as Escape does below; its change handler then hides this
  // button and filters again.
  _clear->setOnPressed([this] { _search->clear(); });
  _input->setTrailing(_clear);
  _clear->hide();
  // The editor passes Escape on to the field.
  new KestKeyBindings(_input, {{.key = Qt::Key_Escape, .action = [this] { _search->clear(); }}});
  _filterBar->flexLayout()->addWidget(_input, 1);
  _levelHost = new KestSingleChildHost(nullptr, _filterBar);
  _filterBar->flexLayout()->addWidget(_levelHost);
  syncLevelSelect();
}

// Asks whether the button would show if the field did, so the answer also holds while the window
// itself is hidden.
KestIconButton *ServerLogView::clearButton() const { return _clear->isVisibleTo(_input) ? _clear : nullptr; }

// A fresh select whenever the level changes elsewhere (the menu), so the
// field shows it; none for an app's log.
void ServerLogView::syncLevelSelect() {
  const bool server = std::holds_alternative<ServerLogSource>(_source);
  const std::optional<LogLevelFilter> level =
      server ? std::optional(_controller ? _controller->level() : LogLevelFilter::debug) : std::nullopt;
  // Without a controller the server log counts as debug. An app's log has no level, so going from
  // one app to another ends here.
  if (level == _selectLevel && (bool(_select) == server))
    return;
  _selectLevel = level;
  // A level chosen by keyboard rebuilds the select under the focus, which
  // stays on the field.
  const bool focused = _select && KestFocusable::holdsFocus(_levelHost, QApplication::focusWidget());
  // The focus had to be read before this point, while the old select was still in the host.
  _select = nullptr;
  _levelHost->setChild(nullptr);
  _levelHost->setVisible(server);
  if (!server)
    return;
  auto *select = new KestSelect({.minWidth = kLevelSelectMinWidth}, _levelHost);
  std::vector<KestSelect::OptionBuilder> options;
  for (const LogLevelFilter option : enumValues<LogLevelFilter>())
    options.push_back([option] { return new KestOption(int(option), new KestText({.text = label(option)})); });
  select->setOptions(std::move(options));
  select->setSelectedOptionBuilder(
      [](const QVariant &value) { return new KestText({.text = label(LogLevelFilter(value.toInt()))}); });
  // The level is set here, since an app's log has already returned. The change handler is attached
  // afterwards, so this first value can't be sent back to the controller.
  select->setInitialValue(int(*level));
  // The handler holds a guarded pointer, so a controller destroyed before the select is simply not
  // called.
  QPointer<LogViewController> controller = _controller;
  select->setOnChanged([controller](const QVariant &value) {
    if (controller && value.isValid())
      controller->setLevel(LogLevelFilter(value.toInt()));
  });
  _select = select;
  _levelHost->setChild(new KestTooltip(select, QStringLiteral("Show this level and everything above it"), _levelHost));
  if (focused)
    select->field()->setFocus(Qt::OtherFocusReason);
}

void ServerLogView::setSource(LogSource source) {
  if (source == _source)
    return;
  _source = std::move(source);
  syncLevelSelect();
  // The rebuild jumps to the end only when the row count differs and the list follows. Without the
  // reset, going from one log with 200 rows to another with 200 would look like no change. The
  // search text is kept and filters the new source too.
  _rowCount = 0;
  _rows->setFollow(true);
  recompute();
}

void ServerLogView::setEmptyText(std::optional<QString> text) {
  if (text == _emptyText)
    return;
  _emptyText = std::move(text);
  markStale();
}

void ServerLogView::setSearchText(const QString &text) { _search->setText(text); }

// A search of nothing but spaces gives an empty query, which filters nothing out; "  Error "
// becomes "error".
QString ServerLogView::query() const { return _searchText.trimmed().toLower(); }

KestButton *ServerLogView::latestButton() const { return _latest->isVisibleTo(this) ? _latest : nullptr; }
KestText *ServerLogView::emptyMessage() const { return _empty->isVisibleTo(this) ? _empty : nullptr; }

// The reasons are tried in order: a search, then an app that has no output, then the level. The
// search is quoted as typed, spaces included, though the test ignores a blank one.
QString ServerLogView::emptyMessageText() const {
  if (!_searchText.trimmed().isEmpty())
    return QStringLiteral("Nothing matches \u201C") + _searchText + QStringLiteral("\u201D.");
  if (const auto *app = std::get_if<AppLogSource>(&_source)) {
    const std::optional<FlutterAppLog> entry = _log->app(app->appId);
    return (entry ? entry->config.name : QStringLiteral("The app")) +
           QStringLiteral(" has not printed anything yet.");
  }
  const LogLevelFilter level = _controller ? _controller->level() : LogLevelFilter::debug;
  // At debug level, or with no records at all, the level can't be what hides them, so the general
  // text is used. The last text is for records that exist but all fall below the chosen level.
  if (level == LogLevelFilter::debug || _log->serverItems()->empty())
    return _emptyText.value_or(QStringLiteral("Nothing logged yet."));
  return QStringLiteral("Nothing at ") + label(level).toLower() + QStringLiteral(" level or above yet.");
}

// Fifty changes in one turn of the event loop lead to one rebuild, because the flag stays set
// until it runs. The queued call is bound to this view and is dropped if the view is destroyed
// first.
void ServerLogView::markStale() {
  if (_stale)
    return;
  _stale = true;
  QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

void ServerLogView::flush() {
  // A search or a new source may have rebuilt the view since the call was queued; the flag is then
  // clear and the work isn't done twice.
  if (_stale)
    recompute();
}

void ServerLogView::recompute() {
  // Cleared before the log is read, so a change that arrives during the rebuild queues another
  // one.
  _stale = false;
  const QString q = query();
  std::vector<LogRow> rows;
  std::shared_ptr<const void> owner;
  if (const auto *app = std::get_if<AppLogSource>(&_source)) {
    // The rows will hold pointers to the strings in this list, so it lives on the heap under
    // shared ownership and must not be altered once the loop below has run.
    auto lines = std::make_shared<QStringList>();
    std::optional<FlutterAppLog> entry = _log->app(app->appId);
    _rows->setAccessibleName((entry ? entry->config.name : app->appId) + QStringLiteral(" log"));
    if (entry)
      *lines = std::move(entry->lines);
    rows.reserve(size_t(lines->size()));
    // Reading through a const reference keeps the loop from detaching the list, which would copy
    // it if its data is still shared.
    for (const QString &line : std::as_const(*lines))
      if (q.isEmpty() || line.contains(q, Qt::CaseInsensitive))
        rows.push_back({nullptr, &line});
    owner = lines;
  } else {
    _rows->setAccessibleName(QStringLiteral("Server log"));
    _items = _log->serverItems();
    const RunnerLogLevel minimum =
        runnerLogLevel(_controller ? _controller->level() : LogLevelFilter::debug);
    rows.reserve(_items->size());
    for (const ServerLogItem &item : *_items)
      if (serverItemVisible(item, minimum, q))
        rows.push_back({&item, nullptr});
    owner = _items;
  }
  const int count = int(rows.size());
  _rows->setRows(std::move(rows), std::move(owner));
  // A list that no longer follows is left where it is, so new output doesn't pull a reader away
  // from older rows.
  if (count != _rowCount) {
    _rowCount = count;
    if (_rows->follow())
      _rows->followNow();
  }
  _empty->setText(count ? QString() : emptyMessageText());
  // Comes after the rows and the message are set, since visibility depends on the row count and
  // the message's height on its text.
  place();
}

void ServerLogView::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _rows->setLogPalette(LogPalette::from(*theme->colorScheme()));
    // The kit's muted style leaves the colour to the scheme.
    TextStyle muted = theme->textTheme()->muted();
    if (!muted.color)
      muted.color = theme->colorScheme()->mutedForeground();
    _empty->setStyle(muted);
    _searchIcon->setColor(theme->colorScheme()->mutedForeground());
  }
  KestWidget::refresh();
}

void ServerLogView::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  place();
}

// Can be called at any time: it derives all positions and visibility from the current size, row
// count and follow state.
void ServerLogView::place() {
  const QRect all = box();
  const QRect bar = all.adjusted(kFilterBarPadding, kFilterBarPadding, -kFilterBarPadding, 0);
  const int barHeight = _filterBar->sizeHint().height();
  placeBox(_filterBar, QRect(bar.left(), bar.top(), bar.width(), barHeight));
  // With a bar 32 high the rows start at 8 + 32 + 8 = 48, and they take the full width without
  // side padding.
  const QRect area = all.adjusted(0, kFilterBarPadding * 2 + barHeight, 0, 0);
  const bool hasRows = _rows->rowCount() > 0;
  _rows->setVisible(hasRows);
  _empty->setVisible(!hasRows);
  _rows->setGeometry(area);
  if (!hasRows) {
    const QRect inner = area.adjusted(24, 24, -24, -24);
    const int height = _empty->heightForWidth(std::max(0, inner.width()));
    // Centred in height: an area 400 high leaves 352 inside the margins, so a text 20 high starts
    // 166 below the inner top.
    placeBox(_empty, QRect(inner.left(), inner.top() + (inner.height() - height) / 2, inner.width(), height));
  }
  const bool latest = hasRows && !_rows->follow();
  _latest->setVisible(latest);
  if (latest) {
    const QSize hint = _latest->sizeHint();
    // QRect's right and bottom are one less than the real edge, hence the + 1. In an area 600 wide
    // starting at 0, a button 80 wide gets x = 599 + 1 - 12 - 80 = 508.
    placeBox(_latest, QRect(area.right() + 1 - 12 - hint.width(), area.bottom() + 1 - 12 - hint.height(),
                            hint.width(), hint.height()));
    // The constructor raised the rows above their siblings, so the button has to be lifted over
    // them to be seen and clicked.
    _latest->raise();
  }
}

} // namespace tarnwick

#include "moc_server_log_view.cpp"
