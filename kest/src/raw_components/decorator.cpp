/*
 * Turns decorations and focus into a KestDecoratorLook and paints from it. resolve is static and
 * works from its arguments alone: it merges the decorations, picks border and ring, and works out
 * paddings and overflow. refresh stores its result, then hands the paddings and the overflow to
 * the host, so the look, the child's place and the room for painting must change together. The
 * setters go through refresh for that reason. paintEvent only reads the stored look and passes it
 * to paintLook, which can draw any look on any painter.
 */
#include "kest/src/raw_components/decorator.h"

#include "kest/src/theme/theme.h"

#include <QPainter>

#include <algorithm>

namespace kest {

namespace {

// A negative corner paints square.
BorderRadius square(BorderRadius r) {
  // Physical corners and the start and end ones are both clamped, since either kind may be set; x
  // and y are clamped apart, so (-2, 4) becomes (0, 4).
  for (Radius *c : {&r.topLeft, &r.topRight, &r.bottomLeft, &r.bottomRight, &r.topStart,
                    &r.topEnd, &r.bottomStart, &r.bottomEnd})
    *c = Radius{std::max(0.0, c->x), std::max(0.0, c->y)};
  return r;
}

// A missing side, a missing width, a negative one and NaN all count as 0; NaN fails the w > 0
// test.
double widthOf(const std::optional<KestBorderSide> &side) {
  const double w = side && side->width ? *side->width : 0.0;
  return w > 0 ? w : 0.0;
}

// How far a ring reaches beyond the box it is drawn around.
EdgeInsets ringReach(const KestBorder::Ptr &ring) {
  if (!ring)
    return {};
  // A negative offset counts as 0 here, so it never shortens the reach: offset 2 with a left width
  // of 3 gives 5 on the left, offset -2 gives 3.
  const double offset = std::max(0.0, ring->offset.value_or(0));
  return EdgeInsets::fromLTRB(offset + widthOf(ring->left), offset + widthOf(ring->top),
                              offset + widthOf(ring->right), offset + widthOf(ring->bottom));
}

EdgeInsets atLeast(const EdgeInsets &a, const EdgeInsets &b) {
  return EdgeInsets::fromLTRB(std::max(a.left, b.left), std::max(a.top, b.top),
                              std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

QMarginsF margins(const EdgeInsets &e) { return QMarginsF(e.left, e.top, e.right, e.bottom); }

} // namespace

KestDecoratorLook KestDecorator::resolve(const KestDecoration::Ptr &theme,
                                         const KestDecoration::Ptr &decoration, bool focused,
                                         TextDirection direction) {
  KestDecoratorLook look;
  // Without a theme the component's decoration stands alone, and with neither an empty one is made
  // below, so the rest can dereference look.decoration.
  look.decoration = theme ? theme->merge(decoration) : decoration;
  const KestDecoration::Ptr &d = look.decoration;
  if (!d)
    look.decoration = KestDecoration::create({});
  const KestDecoration &deco = *look.decoration;

  // The focused border replaces the plain one whole; focus without a focused border keeps the
  // plain one.
  look.border = focused && deco.focusedBorder ? deco.focusedBorder : deco.border;
  KestBorder::Ptr ring =
      focused && deco.secondaryFocusedBorder ? deco.secondaryFocusedBorder : deco.secondaryBorder;
  // The flag switches off the focused ring as well as the plain one; unset means on.
  const bool ringOn = !deco.disableSecondaryBorder.value_or(false);

  const BoxShape shape = deco.shape.value_or(BoxShape::rectangle);
  auto box = std::make_shared<BoxDecoration>();
  box->color = deco.color;
  box->shape = shape;
  if (look.border && look.border->hasBorder())
    box->border = look.border->toBorder();
  // A circle gets no corner radius. Start and end corners stay unresolved here because the box is
  // given the direction when it paints.
  if (look.border && shape != BoxShape::circle && look.border->radius)
    box->borderRadius = square(*look.border->radius);
  const ShadowList shadows = deco.shadows ? deco.shadows : makeShadows({});
  look.box = std::make_shared<const KestShadowDecoration>(box, shadows);
  // Padding counts even when the border has no side to draw, so the child stays inset.
  if (look.border)
    look.borderPadding = look.border->padding.value_or(EdgeInsets{}).resolve(direction);

  EdgeInsets reach;
  if (ring && ringOn) {
    // With no ring these three fields keep their defaults: no padding, and an empty painter that
    // paintLook skips.
    look.ring = ring;
    look.ringPadding = ring->padding.value_or(EdgeInsets{}).resolve(direction);
    look.ringPainter.emplace(ring->toBorder(), ring->offset.value_or(0),
                             square(ring->radius.value_or(BorderRadius{}).resolve(direction)),
                             direction);
    // Either ring, so focusing never moves the widget's rect.
    reach = atLeast(ringReach(deco.secondaryBorder), ringReach(deco.secondaryFocusedBorder));
  }
  const double shadow = outerShadowExtent(*shadows);
  // Ring and shadow overlap, so the larger counts, not the sum: ring 5 and shadow 8 reach 8, and a
  // ring padding of 3 leaves an overflow of 5.
  reach = atLeast(reach, EdgeInsets::all(shadow));
  // The rings and shadows are drawn around the box inside the ring padding.
  look.overflow = EdgeInsets::fromLTRB(std::max(0.0, reach.left - look.ringPadding.left),
                                       std::max(0.0, reach.top - look.ringPadding.top),
                                       std::max(0.0, reach.right - look.ringPadding.right),
                                       std::max(0.0, reach.bottom - look.ringPadding.bottom));
  return look;
}

KestDecorator::KestDecorator(QWidget *child, KestDecoration::Ptr decoration, bool focused,
                             QWidget *parent)
    : KestSingleChildHost(child, parent), _decoration(std::move(decoration)), _focused(focused) {
  // A virtual call from the base constructor cannot reach this override, so the first look is
  // resolved here.
  KestDecorator::refresh();
}

void KestDecorator::setDecoration(KestDecoration::Ptr decoration) {
  if (decoration == _decoration)
    return;
  _decoration = std::move(decoration);
  refresh();
}

void KestDecorator::setFocused(bool focused) {
  if (focused == _focused)
    return;
  _focused = focused;
  refresh();
}

void KestDecorator::refresh() {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this);
  _look = resolve(theme ? theme->decoration() : nullptr, _decoration, _focused,
                  directionOf(this));
  const EdgeInsets &r = _look.ringPadding;
  const EdgeInsets &b = _look.borderPadding;
  // The child clears both paddings: ring 4 and border 2 on the left put it 6 in.
  setChildPadding(QMarginsF(r.left + b.left, r.top + b.top, r.right + b.right, r.bottom + b.bottom));
  setPaintOverflow(margins(_look.overflow));
  KestSingleChildHost::refresh();
}

void KestDecorator::paintLook(QPainter &painter, const KestDecoratorLook &look,
                              const QRectF &box, TextDirection direction) {
  // The ring padding is empty space between the widget's box and the decorated one; the ring is
  // drawn into it, and what does not fit is the overflow.
  const QRectF container = box.marginsRemoved(margins(look.ringPadding));
  look.box->paint(painter, container, direction);
  if (look.ringPainter) {
    painter.save();
    // The ring painter is given only a size, so the origin moves to the container's corner; save
    // and restore keep the caller's painter as it was.
    painter.translate(container.topLeft());
    look.ringPainter->paint(painter, container.size());
    painter.restore();
  }
}

void KestDecorator::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintLook(painter, _look, QRectF(box()), directionOf(this));
}

} // namespace kest

#include "moc_decorator.cpp"
