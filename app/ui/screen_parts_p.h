#pragma once

// Small pieces the shell's screens share: texts styled from the theme in
// force, fixed spaces and widths, and the translucent cards of the landing
// screens.

#include "kest/src/theme/data.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/text.h"

#include <QResizeEvent>

#include <algorithm>
#include <functional>

namespace tarnwick {

// A text whose style follows the theme above it.
class ThemedText : public kest::KestText {
public:
  using Styler = std::function<kest::TextStyle(const kest::KestThemeData &)>;
  ThemedText(Props props, Styler styler, QWidget *parent = nullptr)
      : KestText(std::move(props), parent), _styler(std::move(styler)) {
    ThemedText::refresh();
  }

protected:
  void refresh() override {
    if (_styler)
      if (const kest::KestThemeData::Ptr theme = kest::KestTheme::maybeOf(this)) {
        const kest::TextStyle style = _styler(*theme);
        if (props().style != style) {
          setStyle(style); // refreshes again, now unchanged
          return;
        }
      }
    KestText::refresh();
  }

private:
  Styler _styler;
};

// An empty extent in a kit layout.
class Space : public QWidget {
public:
  Space(int width, int height, QWidget *parent = nullptr) : QWidget(parent), _size(width, height) {}
  QSize sizeHint() const override { return _size; }
  QSize minimumSizeHint() const override { return _size; }

private:
  QSize _size;
};

// Its child at a fixed width, as high as the child asks at that width.
class WidthBox : public kest::KestSingleChildHost {
public:
  WidthBox(int width, QWidget *child, QWidget *parent = nullptr) : KestSingleChildHost(child, parent), _width(width) {}
  QSize sizeHint() const override { return QSize(_width, heightForWidth(_width)); }
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override {
    QWidget *c = child();
    if (!c)
      return 0;
    return c->hasHeightForWidth() ? c->heightForWidth(_width) : c->sizeHint().height();
  }

private:
  int _width;
};

// A translucent white card over the landing background with a thin light
// border; the child inside `padding`.
class GlassCard : public kest::KestSingleChildHost {
public:
  GlassCard(QWidget *child, double radius, double padding, QWidget *parent = nullptr);
  double radius() const { return _radius; }
  static QColor fill();
  static QColor borderColour();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  double _radius;
};

// A scroll view's content centred in the height it is given: at least the
// viewport's height, so short content sits in the middle and tall content
// scrolls.
class CentredHolder final : public kest::KestWidget {
public:
  explicit CentredHolder(QWidget *hero) : _hero(hero) { hero->setParent(this); }
  void setViewportHeight(int height) {
    if (height == _viewport)
      return;
    _viewport = height;
    updateGeometry();
  }
  QSize sizeHint() const override {
    const QSize inner = _hero->sizeHint();
    return QSize(inner.width(), std::max(inner.height(), _viewport));
  }
  QSize minimumSizeHint() const override { return QSize(0, _viewport); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return std::max(heroHeight(width), _viewport); }

protected:
  void resizeEvent(QResizeEvent *event) override {
    kest::KestWidget::resizeEvent(event);
    const int w = std::min(width(), _hero->sizeHint().width());
    const int h = heroHeight(w);
    placeBox(_hero, QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h));
  }

private:
  int heroHeight(int width) const {
    return _hero->hasHeightForWidth() ? _hero->heightForWidth(width) : _hero->sizeHint().height();
  }
  QWidget *_hero;
  int _viewport = 0;
};

// A vertical scroll view whose content is centred while it is shorter
// than the view.
class CentredScrollView final : public kest::KestScrollView {
public:
  explicit CentredScrollView(QWidget *content, QWidget *parent = nullptr)
      : KestScrollView(kest::Axis::vertical, nullptr, parent), _holder(new CentredHolder(content)) {
    setChild(_holder);
  }
  CentredHolder *holder() const { return _holder; }

protected:
  void resizeEvent(QResizeEvent *event) override {
    _holder->setViewportHeight(event->size().height());
    KestScrollView::resizeEvent(event);
  }

private:
  CentredHolder *_holder;
};

} // namespace tarnwick
