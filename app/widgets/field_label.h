#pragma once

#include "kest/src/utils/text.h"

namespace tarnwick {

// The label above a form field: the kit's small text made semibold.
class FieldLabel : public kest::KestText {
  Q_OBJECT
public:
  explicit FieldLabel(QString text = {}, QWidget *parent = nullptr);

protected:
  void refresh() override;
};

} // namespace tarnwick
