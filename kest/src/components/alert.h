#pragma once

#include "kest/src/components/component_looks.h"
#include "kest/src/utils/kest_widget.h"

namespace kest {

class KestDecorator;
class KestDefaultTextStyle;
class KestFlex;
class KestIconTheme;
class KestSingleChildHost;
class KestText;

struct KestAlertProps {
  KestAlertVariant variant = KestAlertVariant::primary;
  std::optional<QString> title;
  QString description;
  bool operator==(const KestAlertProps &) const = default;
};

// A framed notice: an icon beside an optional title and a description,
// with optional content under them across the whole alert.
class KestAlert : public KestPropsWidget<KestAlertProps> {
  Q_OBJECT
public:
  explicit KestAlert(Props props = {}, QWidget *icon = nullptr, QWidget *bottom = nullptr,
                     QWidget *parent = nullptr);

  KEST_PROP(KestAlertVariant, variant, setVariant)
  KEST_PROP(std::optional<QString>, title, setTitle)
  KEST_PROP(QString, description, setDescription)

  // Each takes its widget and deletes the one before.
  void setIcon(QWidget *icon);
  void setBottom(QWidget *bottom);
  // Shown in place of the description's text, under its style (a text with
  // runs of its own); null shows the text again. The description stays the
  // alert's text for its readers.
  void setDescriptionWidget(QWidget *description);
  QWidget *descriptionWidget() const { return _descriptionWidget; }

  const KestAlertLook &look() const { return _look; }
  KestText *titleText() const { return _title; }
  KestText *descriptionText() const { return _description; }
  KestDecorator *decorator() const { return _decorator; }

  QMarginsF paintOverflow() const override;

protected:
  void refresh() override;

private:
  KestAlertLook _look;
  KestDecorator *_decorator = nullptr;
  KestFlex *_column = nullptr;
  KestFlex *_texts = nullptr;
  KestSingleChildHost *_iconBox = nullptr;
  KestIconTheme *_iconTheme = nullptr;
  KestText *_title = nullptr;
  KestText *_description = nullptr;
  QWidget *_descriptionWidget = nullptr;
  KestDefaultTextStyle *_descriptionStyle = nullptr;
  QWidget *_bottom = nullptr;
};

} // namespace kest
