#pragma once

#include "kest/src/utils/kest_widget.h"

#include <QList>
#include <QPixmap>

#include <cstdint>

namespace tarnwick {

// Tells when a landing screen comes on screen or leaves it.
class LandingScaffoldWatch : public QObject {
  Q_OBJECT
signals:
  void changed();
};

// The frame of the landing screens: a black banner with the logo, then the
// content over a dark blue gradient, drawn in the landing theme whatever
// the user's light or dark choice.
class LandingScaffold : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kBannerHeight = 56;
  static constexpr std::uint32_t kBannerColor = 0xFF000000;

  explicit LandingScaffold(QWidget *child, QWidget *parent = nullptr);
  ~LandingScaffold() override;

  QWidget *child() const { return _child; }
  // The widget under the banner that installs the landing theme.
  QWidget *content() const { return _content; }
  // Whether the logo picture could be read.
  static bool logoAvailable();
  // The landing screens shown now; `watch()` tells of every change.
  static const QList<const LandingScaffold *> &shownScaffolds();
  static LandingScaffoldWatch *watch();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void setShown(bool shown);

  QWidget *_content;
  QWidget *_child;
};

} // namespace tarnwick
