#pragma once

// The kit's editing core: the text and selection a field edits, held apart
// from the field so its owner can read and set them, and the formatters
// that shape every user edit before anyone sees it.

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace kest {

// A selection by its base (where it was started) and extent (where the
// cursor is); collapsed when both are equal. -1 is no selection.
struct KestTextSelection {
  int base = -1;
  int extent = -1;

  static KestTextSelection collapsed(int offset) { return {offset, offset}; }
  int start() const { return std::min(base, extent); }
  int end() const { return std::max(base, extent); }
  bool isValid() const { return base >= 0 && extent >= 0; }
  bool isCollapsed() const { return base == extent; }
  bool operator==(const KestTextSelection &) const = default;
};

struct KestTextEditingValue {
  QString text;
  KestTextSelection selection;
  bool operator==(const KestTextEditingValue &) const = default;
};

// The text and selection of one field. `changed` is emitted only when the
// value changes.
class KestTextEditingController : public QObject {
  Q_OBJECT
public:
  explicit KestTextEditingController(QString text = {}, QObject *parent = nullptr);

  const KestTextEditingValue &value() const { return _value; }
  const QString &text() const { return _value.text; }
  const KestTextSelection &selection() const { return _value.selection; }

  // The cursor goes to the end of the new text.
  void setText(const QString &text);
  // Clamped into the text.
  void setSelection(KestTextSelection selection);
  void setValue(KestTextEditingValue value);
  void clear() { setText(QString()); }

signals:
  void changed();

private:
  KestTextEditingValue _value;
};

// Shapes a user edit: (the value before it, the value it made) to the value
// the field takes.
using KestTextInputFormatter =
    std::function<KestTextEditingValue(const KestTextEditingValue &, const KestTextEditingValue &)>;

// Runs `formatters` in order, each on the previous one's result.
KestTextEditingValue applyFormatters(const std::vector<KestTextInputFormatter> &formatters,
                                     const KestTextEditingValue &oldValue,
                                     KestTextEditingValue newValue);

// Keeps only the pattern's matches; the selection moves back by what was
// dropped before each of its ends.
KestTextInputFormatter kestAllowOnly(QRegularExpression pattern);

} // namespace kest
