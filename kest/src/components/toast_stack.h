#pragma once

#include "kest/src/theme/data.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <vector>

namespace kest {

class KestMouseArea;
class KestSingleChildHost;
class KestTheme;

// Where the stacked toasts go, back (0) to front (last), at expansion `t`
// (0 collapsed, 1 expanded).
struct KestToastStackLayout {
  std::vector<double> heights;
  std::vector<double> offsets; // each toast's top
  Size size;
};

// Collapsed, every toast is as tall as the front one and each one behind
// shows a `collapsedOffset` strip above the next; expanded, they form a
// column `gap` apart. `natural` holds each toast's width and its height at
// that width; the stack is at least `maxWidth` wide.
KestToastStackLayout kestToastStackLayout(const std::vector<Size> &natural, double maxWidth,
                                          double t, double collapsedOffset, double gap);

// The host of a stack of toasts in one corner, over its content: the toasts
// pile up while the pointer is elsewhere and fan out into a column while it
// is over them. It also gives the content toast themes for stacked toasts
// (13-point texts, padding 16, no close control). Nothing adds a toast to
// it yet, so its layer stays empty and hidden, and presses in its corner
// reach the content.
class KestToastStack : public KestWidget {
  Q_OBJECT
public:
  explicit KestToastStack(QWidget *child = nullptr, QWidget *parent = nullptr);
  ~KestToastStack() override;

  QWidget *child() const;
  // Takes `child` and deletes the one before.
  void setChild(QWidget *child);

  bool hovered() const { return _hovered; }
  // The theme the content sees.
  const KestThemeData::Ptr &toastSubtreeTheme() const { return _subtreeTheme; }
  // The hover area over the toasts; the toasts are its child's children.
  KestMouseArea *toastLayer() const { return _layer; }
  QWidget *content() const;
  KestAnimationController *expansion() const { return _expansion; }
  // The theme's, read without listening.
  std::chrono::milliseconds animationDuration() const;
  Curve animationCurve() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void hoveredChanged(bool hovered);

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *) override;
  bool event(QEvent *event) override;

private:
  class Toasts;
  void setHovered(bool hovered);
  void place();

  KestSingleChildHost *_content;
  KestTheme *_contentTheme;
  KestMouseArea *_layer;
  Toasts *_toasts;
  KestAnimationController *_expansion;
  bool _hovered = false;
  KestThemeData::Ptr _lastTheme;
  KestThemeData::Ptr _subtreeTheme;
};

} // namespace kest
