#pragma once

#include "kest/src/utils/kest_widget.h"

#include <QPixmap>

namespace tarnwick {

// The frame of the landing screens: a black banner with the logo, then the
// content over a dark blue gradient, drawn in the landing theme whatever
// the user's light or dark choice.
class LandingScaffold : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kBannerHeight = 56;

  explicit LandingScaffold(QWidget *child, QWidget *parent = nullptr);

  QWidget *child() const { return _child; }
  // The widget under the banner that installs the landing theme.
  QWidget *content() const { return _content; }
  // Whether the logo picture could be read.
  static bool logoAvailable();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QWidget *_content;
  QWidget *_child;
};

} // namespace tarnwick
