#pragma once

#include "app/preview/preview_mode_controller.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/kest_widget.h"

#include <functional>

namespace tarnwick {
class ServerStatusIndicator;
class ServerStatusView;
class SegmentedIconButton;
template <class T> class IconSegmentedControl;
} // namespace tarnwick

namespace tarnwick {

// Under the phone in the compact window: the server's status dot, the view
// mode, the preview's brightness and the button that expands the studio
// again, in one rounded box centred in a 44-pixel row.
class CompactControlBar : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kHeight = 44;

  CompactControlBar(ServerStatusView *status, preview::PreviewViewMode viewMode, kest::Brightness brightness,
                    std::function<void(preview::PreviewViewMode)> onViewMode,
                    std::function<void(kest::Brightness)> onBrightness, std::function<void()> onExpand,
                    QWidget *parent = nullptr);
  ~CompactControlBar() override;

  void setViewMode(preview::PreviewViewMode mode);
  void setBrightness(kest::Brightness brightness);

  ServerStatusIndicator *statusIndicator() const { return _status; }
  IconSegmentedControl<preview::PreviewViewMode> *viewModes() const { return _viewModes; }
  IconSegmentedControl<kest::Brightness> *brightnesses() const { return _brightnesses; }
  SegmentedIconButton *expandButton() const { return _expand; }
  // The rounded box in the bar's coordinates.
  QRect boxRect() const;

  QSize sizeHint() const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QSize boxSize() const;
  void layOut();

  ServerStatusIndicator *_status;
  IconSegmentedControl<preview::PreviewViewMode> *_viewModes;
  IconSegmentedControl<kest::Brightness> *_brightnesses;
  SegmentedIconButton *_expand;
};

} // namespace tarnwick
