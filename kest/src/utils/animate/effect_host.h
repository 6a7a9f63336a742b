#pragma once

#include "kest/src/utils/animate/effects_graphics_effect.h"
#include "kest/src/utils/kest_widget.h"

#include <QLayout>
#include <QMarginsF>

namespace kest {

// A kit container of one child: its size hints are the child's plus the
// padding, it places the child's box inside its own box less the padding
// (edges rounded), and its paint overflow covers the child's.
class KestSingleChildHost : public KestWidget {
  Q_OBJECT
public:
  explicit KestSingleChildHost(QWidget *child = nullptr, QWidget *parent = nullptr);

  QWidget *child() const;
  // Takes `child` and deletes the one before.
  void setChild(QWidget *child);

  const QMarginsF &childPadding() const { return _padding; }
  void setChildPadding(const QMarginsF &padding);

  QMarginsF paintOverflow() const override;

protected:
  // For a subclass that lays out children of its own with its own layout:
  // it has no child slot (`child` is null, `setChild` and the padding do
  // nothing).
  struct OwnLayout {};
  KestSingleChildHost(OwnLayout, QWidget *parent);

  // After `setChild` took a new child.
  virtual void childChanged() {}

private:
  class Layout;
  Layout *_layout = nullptr;
  QMarginsF _padding;
};

// A kit container carrying one graphics effect of its own, so the wrappers
// that need one never share a widget.
class KestEffectHost : public KestSingleChildHost {
  Q_OBJECT
public:
  explicit KestEffectHost(QWidget *child = nullptr, QWidget *parent = nullptr);

  KestEffectsGraphicsEffect *effect() const { return _effect; }

private:
  KestEffectsGraphicsEffect *_effect;
};

} // namespace kest
