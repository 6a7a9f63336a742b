/*
 * Holds a field's text and selection and runs edits through formatters. Each setter ends in
 * setValue, which clamps the selection and signals real changes only; formatters work on plain
 * values and do not touch the controller.
 */
#include "kest/src/utils/text_editing.h"

namespace kest {

namespace {

// In a text of length 5, {2, 9} becomes {2, 5}. Only a selection with both ends negative means
// none; a single negative end becomes 0.
KestTextSelection clampInto(KestTextSelection selection, qsizetype length) {
  if (selection.base < 0 && selection.extent < 0)
    return selection; // none
  const int max = int(length);
  return {std::clamp(selection.base, 0, max), std::clamp(selection.extent, 0, max)};
}

} // namespace

KestTextEditingController::KestTextEditingController(QString text, QObject *parent)
    : QObject(parent) {
  const int end = int(text.size());
  _value = {std::move(text), KestTextSelection::collapsed(end)};
}

void KestTextEditingController::setText(const QString &text) {
  setValue({text, KestTextSelection::collapsed(int(text.size()))});
}

void KestTextEditingController::setSelection(KestTextSelection selection) {
  setValue({_value.text, selection});
}

void KestTextEditingController::setValue(KestTextEditingValue value) {
  // Clamping comes before the comparison, so an out-of-range selection that lands on the current
  // one emits nothing.
  value.selection = clampInto(value.selection, value.text.size());
  if (value == _value)
    return;
  _value = std::move(value);
  emit changed();
}

// Each formatter sees the same oldValue. The clamp comes last because a formatter may shorten the
// text without moving the selection.
KestTextEditingValue applyFormatters(const std::vector<KestTextInputFormatter> &formatters,
                                     const KestTextEditingValue &oldValue,
                                     KestTextEditingValue newValue) {
  for (const KestTextInputFormatter &format : formatters)
    if (format)
      newValue = format(oldValue, newValue);
  newValue.selection = clampInto(newValue.selection, newValue.text.size());
  return newValue;
}

KestTextInputFormatter kestAllowOnly(QRegularExpression pattern) {
  return [pattern = std::move(pattern)](const KestTextEditingValue &,
                                        const KestTextEditingValue &next) {
    QString kept;
    // Where each offset of the old text lands in the kept text.
    std::vector<int> moved(size_t(next.text.size()) + 1, 0);
    qsizetype from = 0;
    auto drop = [&](qsizetype upTo) {
      for (qsizetype i = from; i < upTo; ++i)
        moved[size_t(i)] = int(kept.size());
    };
    // Keeping digits of "a1b2" gives "12" and the offsets 0, 0, 1, 1, 2, so a cursor at 3 moves to
    // 1.
    for (const QRegularExpressionMatch &match : pattern.globalMatch(next.text)) {
      if (match.capturedLength() == 0)
        continue;
      drop(match.capturedStart());
      for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i) {
        moved[size_t(i)] = int(kept.size());
        kept.append(next.text.at(i));
      }
      from = match.capturedEnd();
    }
    drop(next.text.size());
    moved[size_t(next.text.size())] = int(kept.size());
    auto map = [&](int offset) {
      // Negative offsets pass through, so no selection stays no selection.
      return offset < 0 ? offset : moved[size_t(std::min<qsizetype>(offset, next.text.size()))];
    };
    return KestTextEditingValue{kept, {map(next.selection.base), map(next.selection.extent)}};
  };
}

} // namespace kest

#include "moc_text_editing.cpp"
