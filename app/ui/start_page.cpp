/*
 * Builds a start page with a headline and two large buttons above a card of recent projects.
 * build() makes the whole widget tree once from the session's state and returns it as Parts, which
 * StartPage wraps in the landing scaffold and keeps. Presses go to the session through a plain
 * pointer, so the session must outlive the page; only "New Project" goes to the callback instead.
 * StartPageContent places the two halves by hand on each resize: the recents at the bottom first,
 * then the hero in the height that is left.
 */
#include "app/ui/start_page.h"

#include "app/theme/app_theme.h"
#include "app/ui/screen_parts_p.h"
#include "core/async/async.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/raw_components/separator.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/paint.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace tarnwick {
using namespace kest;
using tarnwick::CentredScrollView;
using tarnwick::GlassCard;
using tarnwick::Space;
using tarnwick::ThemedText;

namespace {

constexpr char32_t kNewProjectIcon = 0xE13D;
constexpr char32_t kOpenProjectIcon = 0xE04D;
constexpr char32_t kFolderIcon = 0xE0D7;
constexpr int kMaxWidth = 760;
constexpr int kShownRecents = 5;
// A tile's content sits this far inside the card's sides; so do the small
// button's label and, to line up with it and with the tiles, the header.
constexpr int kTileInset = 12;

// Shared by the visible headline and the page's accessible name, so the two cannot drift apart.
QString headline() { return QStringLiteral("Build your full-stack app"); }

// A rounded-rectangle path with its own radius at each corner (top-left,
// top-right, bottom-right, bottom-left).
QPainterPath cornerPath(const QRectF &r, const std::array<double, 4> &radii) {
  QPainterPath path;
  const auto [tl, tr, br, bl] = radii;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  // Angles count counter-clockwise from three o'clock, so 90 with a sweep of -90 runs clockwise
  // from the top to the right. The arc's box is twice the radius: in a 100 by 40 rectangle with
  // radius 10 it is (80, 0, 20, 20), and the arc goes from (90, 0) to (100, 10). With radius 0 the
  // box is null, arcTo() adds nothing and the lines meet in a square corner.
  path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

// The page's column: at most 760 wide and centred, 32 inside the left, top
// and right edges and 40 above the bottom; the hero fills what the recents
// leave.
class StartPageContent final : public KestWidget {
public:
  // Its pieces are built inside it, so they find the landing theme at once.
  StartPageContent() { new KestTheme(this, landingTheme()); }
  // Stores the pieces without placing them; the next resize does that. `recents` may be null, and
  // then the hero gets the whole column.
  void setParts(KestScrollView *scroll, QWidget *recents) {
    _scroll = scroll;
    _recents = recents;
    if (recents)
      recents->raise();
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    // A resize can come before setParts(), when there is nothing to place yet.
    if (!_scroll)
      return;
    const QRect inner = rect().adjusted(32, 32, -32, -40);
    // A page 1000 wide leaves 936 inside the margins, so the column is 760 wide and starts at 32 +
    // (936 - 760) / 2 = 120. At 500 it takes all 436 and starts at 32.
    const int w = std::min(kMaxWidth, std::max(0, inner.width()));
    const QRect column(inner.left() + (inner.width() - w) / 2, inner.top(), w, std::max(0, inner.height()));
    int recentsHeight = 0;
    if (_recents) {
      recentsHeight = _recents->hasHeightForWidth() ? _recents->heightForWidth(w) : _recents->sizeHint().height();
      // On a short page the recents may take the whole column but no more, which leaves the hero a
      // height of 0.
      recentsHeight = std::min(recentsHeight, column.height());
      // QRect::bottom() is top + height - 1, hence the + 1. A page 600 high has a column from 32
      // with height 528; recents of 200 then start at 559 + 1 - 200 = 360, just where the hero's
      // 328 end.
      placeBox(_recents, QRect(column.left(), column.bottom() + 1 - recentsHeight, w, recentsHeight));
    }
    const QRect heroArea(column.left(), column.top(), w, std::max(0, column.height() - recentsHeight));
    _scroll->setGeometry(heroArea);
  }

private:
  KestScrollView *_scroll = nullptr;
  QWidget *_recents = nullptr;
};

// A large primary button with an icon, in a translucent card whose corners
// follow the button's.
KestButton *primaryAction(QWidget *parent, const KestThemeData &theme, char32_t icon, const QString &label,
                          std::function<void()> action, GlassCard *&card) {
  // The button is returned for the caller to keep, but `card`, which holds it, is what belongs in
  // the layout. Each call overwrites `card`, so it has to be added before the next call.
  auto *button = new KestButton({.size = KestButtonSize::lg, .height = 52.0}, nullptr, parent);
  button->setLeading(new KestIcon({.icon = {icon}, .size = 18.0}));
  button->setChild(new ThemedText({.text = label}, [](const KestThemeData &t) {
    TextStyle style = t.textTheme()->large();
    style.color = t.colorScheme()->primaryForeground();
    return style;
  }));
  button->setOnPressed(std::move(action));
  card = new GlassCard(button, concentricRadius(theme.radii().md).topLeft.x, 8, parent);
  return button;
}

} // namespace

GlassCard::GlassCard(QWidget *child, double radius, double padding, QWidget *parent)
    : KestSingleChildHost(child, parent), _radius(radius) {
  setChildPadding(QMarginsF(padding, padding, padding, padding));
}

QColor GlassCard::fill() { return QColor(255, 255, 255, 14); }
QColor GlassCard::borderColour() { return QColor(255, 255, 255, 36); }

void GlassCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen 1 wide is centred on its path. Moving the path in by half a pixel puts the line on whole
  // pixels: for a box 100 wide the path runs from 0.5 to 99.5 and the border covers 0 to 100
  // without being cut off.
  const QRectF r = QRectF(box()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(borderColour(), 1));
  painter.setBrush(fill());
  painter.drawRoundedRect(r, _radius, _radius);
}

RecentProjectTile::RecentProjectTile(QString path, bool first, bool last, std::function<void()> onTap,
                                     QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _path(std::move(path)), _first(first), _last(last),
      _onTap(std::move(onTap)) {
  KestAccessibleControl::install();

  // The layers are the mouse area for hover, the detector for taps and the row with the content.
  // The padding belongs to the detector, so the tile's margins react to hover and tap as well.
  auto *area = new KestMouseArea(this);
  area->setOnEnter([this](const KestPointerEvent &) { setHovered(true); });
  area->setOnExit([this](const KestPointerEvent &) { setHovered(false); });
  auto *detector = new KestGestureDetector(area);
  detector->setBehavior(HitTestBehavior::opaque);
  detector->setMouseCursor(MouseCursor::click);
  // Mouse, keyboard and accessible presses share accessiblePress(), so they cannot come to differ.
  detector->setHandlers({.onTap = [this] { accessiblePress(); }});
  detector->setChildPadding(QMarginsF(kTileInset, 10, kTileInset, 10));

  auto *row = new KestFlex(Axis::horizontal, detector);
  row->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
  // The folder badge: a card-coloured square with the theme's border.
  class Badge final : public KestSingleChildHost {
  public:
    explicit Badge(QWidget *parent) : KestSingleChildHost(nullptr, parent) {
      auto *icon = new KestIcon({.icon = {kFolderIcon}, .size = 16.0}, this);
      // The icon must be the child before refresh() runs, since refresh() casts child() to
      // KestIcon without a check. Replacing the child with another type would break that cast.
      setChild(icon);
      setChildPadding(QMarginsF(9, 9, 9, 9));
      // Takes the colours now, so that a theme already in reach is used from the first paint.
      Badge::refresh();
    }
    // The icon's 16 and the padding of 9 on both sides: 9 + 16 + 9 = 34. Change them together.
    QSize sizeHint() const override { return QSize(34, 34); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void refresh() override {
      // Without a theme the last colours and radius stay.
      if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
        _fill = toQColor(theme->colorScheme()->card());
        _border = toQColor(theme->colorScheme()->border());
        _radius = theme->radii().md.topLeft.x;
        static_cast<KestIcon *>(child())->setColor(theme->colorScheme()->mutedForeground());
      }
      KestSingleChildHost::refresh();
    }
    void paintEvent(QPaintEvent *) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(_border, 1));
      painter.setBrush(_fill);
      painter.drawRoundedRect(QRectF(box()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

  private:
    QColor _fill, _border;
    double _radius = 8;
  };
  row->flexLayout()->addWidget(new Badge(row));
  row->flexLayout()->addWidget(new Space(12, 1, row));

  auto *texts = new KestFlex(Axis::vertical, row);
  texts->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  texts->flexLayout()->setMainAxisSize(MainAxisSize::min);
  texts->flexLayout()->setSpacing(2);
  // fileName() is empty for a root or a path ending in a slash, and the whole path then stands in
  // for the name: "/srv/shop" shows "shop", "/" shows "/".
  const QString name = QFileInfo(_path).fileName().isEmpty() ? _path : QFileInfo(_path).fileName();
  _name = new ThemedText({.text = name, .overflow = TextOverflow::ellipsis},
                         [](const KestThemeData &t) {
                           TextStyle style = semibold(t.textTheme()->small());
                           style.color = t.colorScheme()->foreground();
                           return style;
                         },
                         texts);
  _pathText = new ThemedText({.text = _path, .overflow = TextOverflow::ellipsis},
                             [](const KestThemeData &t) {
                               TextStyle style = t.textTheme()->small();
                               style.fontSize = 12.0;
                               style.color = Color(0xB3FFFFFF);
                               return style;
                             },
                             texts);
  texts->flexLayout()->addWidget(_name);
  texts->flexLayout()->addWidget(_pathText);
  // The texts take the width left by the badge and the gap, so a long path is cut with an ellipsis
  // instead of widening the tile.
  row->flexLayout()->addWidget(texts, 1);
  detector->setChild(row);
  area->setChild(detector);
  setChild(area);
  setAccessibleName(name);
  setAccessibleDescription(_path);
  // A stop of the page's Tab order; Enter or Space opens it, as a tap does.
  setFocusPolicy(Qt::TabFocus);
  auto open = [this] { accessiblePress(); };
  // Qt reports the keypad's Enter as Key_Enter with KeypadModifier, so that binding has to name
  // the modifier.
  new KestKeyBindings(this, {{.key = Qt::Key_Return, .action = open},
                             {.key = Qt::Key_Enter, .modifiers = Qt::KeypadModifier, .action = open},
                             {.key = Qt::Key_Space, .action = open}});
}

// A tile without a callback ignores the press.
void RecentProjectTile::accessiblePress() {
  if (_onTap)
    _onTap();
}

// Only corners that touch the card's own are rounded. With a theme radius of 8, r is 8 * 1.25 =
// 10: the first of three tiles gets {10, 10, 0, 0}, the middle one all zeros, and a lone tile,
// being both first and last, 10 at each corner. The factor 1.25 must match the one build() uses
// for the list's card, or the highlight would stick out of the card's corners or leave a gap
// there.
std::array<double, 4> RecentProjectTile::cornerRadii() const {
  double r = 8 * 1.25;
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false))
    r = theme->radii().md.topLeft.x * 1.25;
  const double top = _first ? r : 0;
  const double bottom = _last ? r : 0;
  return {top, top, bottom, bottom};
}

void RecentProjectTile::setHovered(bool hovered) {
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  update();
}

void RecentProjectTile::paintEvent(QPaintEvent *) {
  const bool focused = hasFocus();
  // An idle tile paints nothing of its own and lets the card show through.
  if (!_hovered && !focused)
    return;
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  if (!theme)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(this->box());
  if (_hovered)
    painter.fillPath(cornerPath(box, cornerRadii()), toQColor(theme->colorScheme()->accent()));
  // The ring inside the tile, since the card clips nothing but its
  // neighbours sit flush against it.
  if (focused) {
    painter.setPen(QPen(toQColor(theme->colorScheme()->ring()), 2));
    painter.setBrush(Qt::NoBrush);
    // The path is 1 inside the edge and the pen 2 wide, so the ring covers the outermost 2 pixels
    // and none of it falls outside the tile. It is drawn after the hover fill, which would
    // otherwise cover it.
    painter.drawPath(cornerPath(box.adjusted(1, 1, -1, -1), cornerRadii()));
  }
}

// The ring depends on hasFocus(), so gaining and losing the focus both need a repaint.
void RecentProjectTile::focusInEvent(QFocusEvent *event) {
  KestSingleChildHost::focusInEvent(event);
  update();
}

void RecentProjectTile::focusOutEvent(QFocusEvent *event) {
  KestSingleChildHost::focusOutEvent(event);
  update();
}

// The scaffold's constructor needs the finished content, so build() runs before any part of the
// page is constructed and cannot use the page itself.
StartPage::StartPage(RecentProjectsView &session, std::function<void()> onNewProject, QWidget *parent)
    : StartPage(build(session, std::move(onNewProject)), parent) {}

// Base classes are initialised before members, so `parts.content` is read before `parts` is moved
// from.
StartPage::StartPage(Parts parts, QWidget *parent) : LandingScaffold(parts.content, parent), _parts(std::move(parts)) {
  // Announced as a page under its headline, and holding the focus itself
  // until the user moves it: Enter on a fresh window opens nothing.
  installKestAccessible(staticMetaObject.className(), QAccessible::PropertyPage,
                        [](const QWidget *) { return headline(); });
  KestFocusScope::setHoldsFocus(this, true);
}

void StartPage::showEvent(QShowEvent *event) {
  LandingScaffold::showEvent(event);
  QWidget *focus = window()->focusWidget();
  // Takes the focus only when nobody useful has it: no focus widget in the window, one that
  // contains this page, or a hidden one. A visible widget elsewhere, or a tile inside the page,
  // keeps it when the page is shown again.
  if (!focus || focus->isAncestorOf(this) || !focus->isVisible())
    setFocus(Qt::OtherFocusReason);
}

StartPage::Parts StartPage::build(RecentProjectsView &session, std::function<void()> onNewProject) {
  Parts p;
  const KestThemeData &theme = *landingTheme();
  auto *content = new StartPageContent;
  p.content = content;
  RecentProjectsView *view = &session;

  // The hero.
  auto *hero = new KestFlex(Axis::vertical, content);
  p.hero = hero;
  hero->flexLayout()->setMainAxisSize(MainAxisSize::min);
  hero->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
  auto add = [hero](QWidget *w) { hero->flexLayout()->addWidget(w); };
  add(new ThemedText({.text = headline(), .textAlign = TextAlign::center},
                     [](const KestThemeData &t) {
                       TextStyle style = t.textTheme()->h1Large();
                       style.color = t.colorScheme()->foreground();
                       return style;
                     }));
  add(new Space(1, 14));
  add(new ThemedText({.text = QStringLiteral("Create a new project or pick up where you left off."),
                      .textAlign = TextAlign::center},
                     [](const KestThemeData &t) {
                       TextStyle style = t.textTheme()->lead();
                       style.color = t.colorScheme()->mutedForeground();
                       return style;
                     }));
  // The condition tests the optional, not the text. Without an error the gap is left out along
  // with the line, so the hero shows no hole.
  if (const std::optional<QString> &error = session.openError()) {
    add(new Space(1, 20));
    p.error = new ThemedText({.text = *error, .textAlign = TextAlign::center}, [](const KestThemeData &t) {
      TextStyle style = t.textTheme()->muted();
      style.color = t.colorScheme()->destructive();
      return style;
    });
    add(p.error);
  }
  add(new Space(1, 36));
  auto *actions = new KestFlex(Axis::horizontal, hero);
  actions->flexLayout()->setMainAxisSize(MainAxisSize::min);
  actions->flexLayout()->setSpacing(16);
  GlassCard *card = nullptr;
  p.newProject = primaryAction(actions, theme, kNewProjectIcon, QStringLiteral("New Project"),
                              [onNewProject = std::move(onNewProject)] {
                                if (onNewProject)
                                  onNewProject();
                              },
                              card);
  actions->flexLayout()->addWidget(card);
  p.openProject = primaryAction(actions, theme, kOpenProjectIcon, QStringLiteral("Open Project"),
                               [view] { detach(view->openProjectPicker(), QStringLiteral("StartPage")); }, card);
  actions->flexLayout()->addWidget(card);
  add(actions);

  // The hero goes into a scroll view because the layout may give it less height than it needs.
  p.scroll = new CentredScrollView(hero, content);

  // The recent projects.
  const QStringList recents = session.recents().mid(0, kShownRecents);
  // Without recent projects the header and the clear button are left out too.
  if (!recents.isEmpty()) {
    auto *column = new KestFlex(Axis::vertical, content);
    p.recents = column;
    column->flexLayout()->setMainAxisSize(MainAxisSize::min);
    column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
    column->flexLayout()->setSpacing(10);
    auto *header = new KestFlex(Axis::horizontal, column);
    header->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
    header->flexLayout()->addWidget(new Space(kTileInset, 1, header));
    header->flexLayout()->addWidget(new ThemedText({.text = QStringLiteral("RECENT PROJECTS")},
                                                   [](const KestThemeData &t) {
                                                     TextStyle style = semibold(t.textTheme()->small());
                                                     style.fontSize = 11.0;
                                                     style.letterSpacing = 0.8;
                                                     style.color = t.colorScheme()->foreground();
                                                     return style;
                                                   },
                                                   header),
                                    1);
    // The heading before it has flex 1 and takes the spare width, which pushes this button to the
    // right end.
    p.clear = new KestButton({.variant = KestButtonVariant::ghost, .size = KestButtonSize::sm}, nullptr, header);
    p.clear->setChild(new ThemedText({.text = QStringLiteral("Clear recents")}, [](const KestThemeData &t) {
      TextStyle style = medium(t.textTheme()->small());
      style.fontSize = 12.0;
      return style;
    }));
    p.clear->setOnPressed([view] { detach(view->clearRecents(), QStringLiteral("StartPage")); });
    header->flexLayout()->addWidget(p.clear);
    column->flexLayout()->addWidget(header);

    auto *list = new KestFlex(Axis::vertical, column);
    list->flexLayout()->setMainAxisSize(MainAxisSize::min);
    list->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
    for (int i = 0; i < recents.size(); ++i) {
      // Separators go between tiles only: five tiles get four.
      if (i > 0)
        list->flexLayout()->addWidget(
            new KestSeparator({.thickness = 1.0, .color = Color(0x1FFFFFFF)}, list));
      // The tile's callback keeps its own copy of the path, as `recents` is gone by the time of a
      // tap.
      const QString path = recents[i];
      auto *tile = new RecentProjectTile(path, i == 0, i == recents.size() - 1,
                                         [view, path] { detach(view->openPath(path), QStringLiteral("StartPage")); },
                                         list);
      p.tiles.push_back(tile);
      list->flexLayout()->addWidget(tile);
    }
    // With a padding of 0 the tiles reach the card's edge, which is why their outer corners have
    // to follow its radius.
    auto *listCard = new GlassCard(list, theme.radii().md.topLeft.x * 1.25, 0, column);
    column->flexLayout()->addWidget(listCard);
  }

  // Comes last because both pieces must exist; until this call the content ignores its resizes.
  content->setParts(p.scroll, p.recents);
  return p;
}

} // namespace tarnwick

#include "moc_start_page.cpp"
