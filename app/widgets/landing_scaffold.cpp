/*
 * Paints a coloured banner with the logo above a gradient, and holds one child below the banner
 * under its own theme. The constructor moves the child into a content widget, and a resize passes
 * through that widget to the child. Show and hide events keep a shared list of the scaffolds on
 * show, and a shared watch object signals when the list changes. The logo is loaded once for all
 * scaffolds.
 */
#include "app/widgets/landing_scaffold.h"

#include "app/theme/app_theme.h"
#include "app/widgets/logging_p.h"
#include "kest/src/theme/theme.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QHideEvent>

namespace tarnwick {
using kest::KestWidget;

namespace {

constexpr int kLogoHeight = 28;
constexpr int kBannerPadding = 16;

const QImage &logo() {
  // Read on first use; a failure is logged once and the null image is kept, so later calls do not
  // try again.
  static const QImage image = [] {
    QImage read(QStringLiteral(":/assets/logo-horizontal.webp"));
    if (read.isNull())
      qCWarning(widgetsLog) << "cannot read the logo :/assets/logo-horizontal.webp"
                               " (is Qt's WebP image plug-in installed?)";
    return read;
  }();
  return image;
}

// Holds the screen's content at its full size.
class LandingContent final : public KestWidget {
public:
  explicit LandingContent(QWidget *parent) : KestWidget(parent) {}
  QWidget *child = nullptr;

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    if (child)
      child->setGeometry(rect());
  }
};

} // namespace

LandingScaffold::LandingScaffold(QWidget *child, QWidget *parent)
    : KestWidget(parent), _content(new LandingContent(this)), _child(child) {
  // The theme is attached to the content widget before the child moves in, so that the subtree
  // refresh below already finds it.
  new kest::KestTheme(_content, landingTheme());
  if (_child) {
    _child->setParent(_content);
    static_cast<LandingContent *>(_content)->child = _child;
    // Kit widgets below the child read the landing theme now, not only
    // those whose own parent changed.
    KestWidget::refreshSubtree(_child);
  }
}

// The shared list holds plain pointers, so a scaffold has to take itself out before it is gone.
LandingScaffold::~LandingScaffold() { setShown(false); }

bool LandingScaffold::logoAvailable() { return !logo().isNull(); }

namespace {
QList<const LandingScaffold *> &shownList() {
  static QList<const LandingScaffold *> list;
  return list;
}
} // namespace

const QList<const LandingScaffold *> &LandingScaffold::shownScaffolds() { return shownList(); }

LandingScaffoldWatch *LandingScaffold::watch() {
  static LandingScaffoldWatch watch;
  return &watch;
}

void LandingScaffold::setShown(bool shown) {
  QList<const LandingScaffold *> &list = shownList();
  // Keeps a scaffold from being listed twice and limits the signal to real changes, as a hide
  // followed by the destructor asks for the same state again.
  if (shown == list.contains(this))
    return;
  if (shown)
    list.append(this);
  else
    list.removeOne(this);
  emit watch()->changed();
}

// A minimised window's spontaneous events leave its screens where they are.
void LandingScaffold::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  if (!event->spontaneous())
    setShown(true);
}

void LandingScaffold::hideEvent(QHideEvent *event) {
  KestWidget::hideEvent(event);
  if (!event->spontaneous())
    setShown(false);
}

QSize LandingScaffold::sizeHint() const {
  const QSize inner = _child ? _child->sizeHint() : QSize(0, 0);
  return QSize(inner.width(), kBannerHeight + inner.height());
}

QSize LandingScaffold::minimumSizeHint() const { return QSize(0, kBannerHeight); }

void LandingScaffold::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  // The lower bound of 0 keeps the height from going negative in a window shorter than the banner.
  _content->setGeometry(0, kBannerHeight, width(), std::max(0, height() - kBannerHeight));
}

void LandingScaffold::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), kBannerHeight), QColor::fromRgba(kBannerColor));

  const QRect below(0, kBannerHeight, width(), std::max(0, height() - kBannerHeight));
  // QRect::bottom() is top + height - 1, so one is added to end the gradient on the lower edge.
  QLinearGradient gradient(below.center().x(), below.top(), below.center().x(), below.bottom() + 1);
  const QRgb stops[] = {0xFF000009, 0xFF020520, 0xFF0C1043, 0xFF1A236C, 0xFF2A3D96, 0xFF3761BE};
  // Six colours at even distances: 0, 0.2, 0.4, 0.6, 0.8 and 1.
  for (int i = 0; i < 6; ++i)
    gradient.setColorAt(i / 5.0, QColor::fromRgba(stops[i]));
  gradient.setSpread(QGradient::PadSpread);
  painter.fillRect(below, gradient);

  const QImage &image = logo();
  // The banner and the gradient are painted by now, so without an image only the logo is left out.
  if (image.isNull())
    return;
  // Fit within 28 logical pixels high at the screen's ratio, smoothly.
  const double ratio = devicePixelRatioF();
  // A 400 by 100 image in a wide window fits as 112 by 28. At a pixel ratio of 2 it is scaled to
  // 224 by 56 and drawn into the 112 by 28 target, so it stays sharp.
  const QSizeF fit = QSizeF(image.size()).scaled(QSizeF(width() - 2 * kBannerPadding, kLogoHeight),
                                                  Qt::KeepAspectRatio);
  const QImage scaled = image.scaled((fit * ratio).toSize(), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
  const QRectF target(kBannerPadding, (kBannerHeight - fit.height()) / 2, fit.width(), fit.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, scaled);
}

} // namespace tarnwick

#include "moc_landing_scaffold.cpp"
