#pragma once

#include "kest/src/utils/border.h"
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

#include <QString>

#include <memory>

namespace kest {

#define KEST_DECORATION_FIELDS(F)                                                              \
  F(TextStyle, labelStyle, textStyle)                                                          \
  F(TextStyle, errorLabelStyle, textStyle)                                                     \
  F(KestBorder::Ptr, border, border)                                                           \
  F(KestBorder::Ptr, focusedBorder, border)                                                    \
  F(KestBorder::Ptr, errorBorder, border)                                                      \
  F(KestBorder::Ptr, secondaryBorder, border)                                                  \
  F(KestBorder::Ptr, secondaryFocusedBorder, border)                                           \
  F(KestBorder::Ptr, secondaryErrorBorder, border)                                             \
  F(TextStyle, errorStyle, textStyle)                                                          \
  F(TextStyle, descriptionStyle, textStyle)                                                    \
  F(EdgeInsets, labelPadding, insets)                                                          \
  F(EdgeInsets, descriptionPadding, insets)                                                    \
  F(EdgeInsets, errorPadding, insets)                                                          \
  F(Color, color, colour)                                                                      \
  F(DecorationImage, image, image)                                                             \
  F(ShadowList, shadows, step)                                                                 \
  F(BoxShape, shape, step)                                                                     \
  F(bool, disableSecondaryBorder, step)
KEST_THEME_FIELDS(KestDecoration, KEST_DECORATION_FIELDS)

// How the kit frames an interactive control: main, focused, error and outer
// borders, fill, shadows and shape, and the texts of a labelled field. The
// generated contract with one exception: a decoration whose canMerge is
// false replaces, whole, the decoration it is merged into.
class KestDecoration final
    : public contract::FlaggedRecord<KestDecoration, KestDecorationFields> {
public:
  using FlaggedRecord::FlaggedRecord;

  // The copy merges again (canMerge true).
  Ptr copyWith(const Fields &patch) const;
  Ptr merge(const Ptr &other) const;
  static Ptr lerp(const Ptr &a, const Ptr &b, double t);

  // Fields by value; shadow lists by identity; canMerge is not compared.
  bool operator==(const KestDecoration &other) const {
    return this == &other || fieldsEqual(other);
  }
  std::size_t hash() const { return fieldsHash(hashOfType<KestDecoration>()); }
  QString toString() const;
};

} // namespace kest
