#pragma once

// Small builders the studio's screens share.

#include "app/dev_server/brevix_process_controller.h"
#include "kest/src/components/button.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/text.h"

#include <QObject>

#include <any>
#include <functional>
#include <optional>

namespace tarnwick {

kest::KestIcon *icon(char32_t codePoint, double size, std::optional<kest::Color> color = std::nullopt);
kest::KestText *text(const QString &value, std::optional<kest::TextStyle> style = std::nullopt);
// Texts one under another, `spacing` apart: a text shows no line breaks.
QWidget *textColumn(const QStringList &texts, double spacing);
// A fixed run of logical pixels along a flex row or column.
QWidget *space(double pixels);

// For a widget that places one child by hand: a child's new size hint
// becomes its own (Qt posts a layout request to a parent without a layout).
bool forwardLayoutRequest(QWidget *widget, QEvent *event);

// Runs `action` in the next event-loop turn, so a button that rebuilds its
// row is not deleted under its own press.
std::function<void()> later(QObject *context, std::function<void()> action);

// A dialog action: named by its label; disabled without `onPressed`.
kest::KestButton *dialogAction(const QString &label, kest::KestButtonVariant variant, QWidget *parent,
                               std::function<void()> onPressed);
// Closes the dialog route of `page` with `value` (nothing when empty).
void popWith(QWidget *page, std::any value = {});

// The narrow views of the development server are all the one controller,
// which notifies through `changed`; a view of any other kind stays silent.
template <class View> void followServerView(View *view, QObject *context, std::function<void()> listener) {
  if (auto *controller = dynamic_cast<BrevixProcessController *>(view))
    QObject::connect(controller, &BrevixProcessController::changed, context, std::move(listener));
}

// Holds one child at its natural width, but never wider than the cap; a
// FirstThatFits child is measured by the form it picks at the cap.
class WidthCap : public kest::KestWidget {
  Q_OBJECT
public:
  explicit WidthCap(QWidget *child, QWidget *parent = nullptr);
  QWidget *child() const { return _child; }
  int cap() const { return _cap; }
  void setCap(int cap);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The child's, so what it paints past its box is not cut.
  QMarginsF paintOverflow() const override;

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QWidget *_child;
  int _cap = QWIDGETSIZE_MAX;
};

} // namespace tarnwick
