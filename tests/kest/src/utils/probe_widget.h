#pragma once

#include "kest/src/utils/inherited.h"
#include "kest/src/utils/kest_widget.h"

#include <functional>

namespace kest::test {

// A kit widget whose refresh runs a given lookup and counts the refreshes.
class ProbeWidget : public KestWidget {
public:
  explicit ProbeWidget(QWidget *parent = nullptr, std::function<void(ProbeWidget *)> read = {})
      : KestWidget(parent), _read(std::move(read)) {
    ProbeWidget::refresh();
  }
  void setRead(std::function<void(ProbeWidget *)> read) {
    _read = std::move(read);
    refresh();
  }
  int refreshes = 0;

protected:
  void refresh() override {
    ++refreshes;
    if (_read)
      _read(this);
  }

private:
  std::function<void(ProbeWidget *)> _read;
};

} // namespace kest::test
