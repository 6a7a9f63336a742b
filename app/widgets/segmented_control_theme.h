#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/theme/data.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/shadow.h"

#include <functional>

namespace tarnwick {

// The look of one segment, corners the base radius: a selected segment is
// raised in the fill its track does not have (muted on a muted surface,
// else the background) with a faint shadow; the others are transparent.
kest::BoxDecoration segmentDecoration(const kest::KestThemeData &theme, bool onMutedSurface,
                                      bool selected);

// The rounded strip segments sit on: the background on a muted surface,
// else the muted colour; corners the large radius, 3 inside.
class SegmentTrack : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  explicit SegmentTrack(bool onMutedSurface = false, QWidget *child = nullptr,
                        QWidget *parent = nullptr);

  bool onMutedSurface() const { return _onMutedSurface; }
  void setOnMutedSurface(bool onMutedSurface);

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  bool _onMutedSurface;
};

// One segment: its decoration behind its content, taps and hover while it
// has a tap handler (with the click cursor), announced as a radio button
// checked while selected (or as a plain button).
class SegmentBox : public kest::KestGestureDetector, public kest::KestAccessibleControl {
  Q_OBJECT
public:
  explicit SegmentBox(QWidget *content, QWidget *parent = nullptr);

  bool selected() const { return _selected; }
  void setSelected(bool selected);
  bool onMutedSurface() const { return _onMutedSurface; }
  void setOnMutedSurface(bool onMutedSurface);
  // Absent: no taps, no hover, no click cursor.
  void setOnTap(std::function<void()> onTap);
  bool tappable() const { return bool(_onTap); }
  // Hovered while tappable.
  bool hovered() const { return _hovered; }
  void setAccessibleRoleTo(QAccessible::Role role) { _role = role; }

  const kest::BoxDecoration &decoration() const { return _decoration; }

  QAccessible::Role accessibleRole() const override { return _role; }
  void addAccessibleState(QAccessible::State &state) const override;

protected:
  // After every refresh and hover change: the content's colour follows.
  virtual void showLook() {}
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  void setHovered(bool hovered);
  bool _selected = false;
  bool _onMutedSurface = false;
  bool _hovered = false;
  std::function<void()> _onTap;
  QAccessible::Role _role = QAccessible::RadioButton;
  kest::BoxDecoration _decoration;
};

} // namespace tarnwick
