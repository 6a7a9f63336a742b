/*
 * Declares the strip above the preview and the segment lists for its two choices. The owner passes
 * starting values and callbacks to the constructor, then pushes later changes through setState.
 * The accessors hand out the bar's own controls, which stay its Qt children and must not be
 * deleted by callers.
 */
#pragma once

#include "app/preview/preview_mode_controller.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/kest_widget.h"

#include <functional>

namespace tarnwick {
class SegmentedIconButton;
template <class T> class IconSegmentedControl;
template <class T> class TextSegmentedControl;
// Only declared here, so code that calls the segment functions or uses the controls must include
// their headers itself.
template <class T> struct IconSegment;
} // namespace tarnwick

namespace tarnwick {

enum class PreviewHeaderLabel { preview };

// The view-mode and page-theme segments the preview's bars offer.
std::vector<IconSegment<preview::PreviewViewMode>> previewViewModeSegments();
std::vector<IconSegment<kest::Brightness>> previewBrightnessSegments();

// The strip above the preview: its label, then the view mode, the page's
// brightness and the minimise toggle at the end.
class PreviewHeaderBar : public kest::KestWidget {
  Q_OBJECT
public:
  // Includes the bottom border's row, which leaves 39 rows for the controls.
  static constexpr int kHeight = 40;

  PreviewHeaderBar(kest::Brightness brightness, preview::PreviewViewMode viewMode, bool minimized,
                   std::function<void(kest::Brightness)> onBrightnessChanged,
                   std::function<void(preview::PreviewViewMode)> onViewModeChanged,
                   std::function<void()> onToggleMinimized, QWidget *parent = nullptr);
  ~PreviewHeaderBar() override;

  // Takes the whole state at once; values equal to the current ones leave their control untouched,
  // but the layout still runs.
  void setState(kest::Brightness brightness, preview::PreviewViewMode viewMode, bool minimized);

  TextSegmentedControl<PreviewHeaderLabel> *label() const { return _label; }
  IconSegmentedControl<preview::PreviewViewMode> *viewModes() const { return _viewModes; }
  IconSegmentedControl<kest::Brightness> *brightnesses() const { return _brightnesses; }
  SegmentedIconButton *minimizeButton() const { return _minimize; }

  QSize sizeHint() const override;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void layOut();

  // The state the button's icon and tip were last set for; setState compares against it.
  bool _minimized;
  TextSegmentedControl<PreviewHeaderLabel> *_label;
  IconSegmentedControl<preview::PreviewViewMode> *_viewModes;
  IconSegmentedControl<kest::Brightness> *_brightnesses;
  SegmentedIconButton *_minimize;
};

} // namespace tarnwick
