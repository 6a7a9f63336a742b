#pragma once

#include "kest/src/components/component_looks.h"
#include "kest/src/utils/kest_widget.h"

namespace kest {

class KestFlex;
class KestSingleChildHost;
class KestText;

// A bordered, rounded panel with an optional title row (the title and one
// trailing widget) above its content.
class KestCard : public KestPropsWidget<KestCardProps> {
  Q_OBJECT
public:
  explicit KestCard(Props props = {}, QWidget *child = nullptr, QWidget *trailing = nullptr,
                    QWidget *parent = nullptr);

  KEST_PROP(std::optional<QString>, title, setTitle)
  KEST_PROP(std::optional<EdgeInsets>, padding, setPadding)
  KEST_PROP(std::optional<Color>, backgroundColor, setBackgroundColor)
  KEST_PROP(std::optional<BorderRadius>, radius, setRadius)
  KEST_PROP(KestBorder::Ptr, border, setBorder)
  KEST_PROP(std::optional<Clip>, clipBehavior, setClipBehavior)
  KEST_PROP(std::optional<TextStyle>, titleStyle, setTitleStyle)

  // Each takes its widget and deletes the one before.
  void setChild(QWidget *child);
  void setTrailing(QWidget *trailing);

  const KestCardLook &look() const { return _look; }
  KestText *titleText() const { return _title; }
  QWidget *titleRow() const;
  // Whether the content is masked by the rounded outline just now.
  bool masksContent() const;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  class ClipEffect;
  void updateClip();

  KestCardLook _look;
  KestSingleChildHost *_content = nullptr;
  KestFlex *_row = nullptr;
  KestFlex *_column = nullptr;
  KestFlex *_body = nullptr;
  KestFlex *_titleRow = nullptr;
  KestText *_title = nullptr;
  QWidget *_trailing = nullptr;
  QWidget *_child = nullptr;
  ClipEffect *_clip = nullptr;
};

} // namespace kest
