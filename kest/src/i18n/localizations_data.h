/*
 * Gives typed and keyed access to the kit's texts, with one base class for English and one
 * template for the other locales. Callers hold a KestLocalizationsData and reach the right table
 * through virtual calls: input() leads to accessors that read by key position, operator[] searches
 * by dotted name. A translated object contains a complete English base part, so it carries two
 * metadata records and can fall back from its own to the English one. Groups and the root pointer
 * are made lazily inside const methods.
 */
#pragma once

#include "kest/src/i18n/kest_locale.h"
#include "kest/src/i18n/strings.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace kest {

// The translation metadata record of a data object. Only its flat lookup is
// used; it is unset until the object's construction installs one.
struct KestTranslationMetadata {
  // A bare function pointer, so calling it while null is undefined behaviour. Both data classes
  // assign it in their constructors, before a caller can read the record.
  KestFlatLookup flatMapFunction = nullptr;
};

// The English input group and the base of every locale's input group. The
// accessors answer exactly what the locale's table holds for "input.cut" etc.
class KestLocalizationsData_input_en {
public:
  KestLocalizationsData_input_en() = default;
  virtual ~KestLocalizationsData_input_en() = default;
  KestLocalizationsData_input_en(const KestLocalizationsData_input_en &) = delete;
  KestLocalizationsData_input_en &operator=(const KestLocalizationsData_input_en &) = delete;

  // Reads by position, not by searching for the name: KestTextKey::inputCut is 6, so this returns
  // texts[6] of the English table.
  virtual QString cut() const { return detail::kestText(KestLocale::en, KestTextKey::inputCut); }
  virtual QString copy() const { return detail::kestText(KestLocale::en, KestTextKey::inputCopy); }
  virtual QString paste() const {
    return detail::kestText(KestLocale::en, KestTextKey::inputPaste);
  }
  virtual QString selectAll() const {
    return detail::kestText(KestLocale::en, KestTextKey::inputSelectAll);
  }
};

// The English data object and the base of every locale's data object. Objects
// have identity only (no equality) and are read on the UI thread.
class KestLocalizationsData {
public:
  // Runs for translated objects too, as their base part, which is how the English lookup is in
  // place before the derived constructor adds its own.
  KestLocalizationsData();
  virtual ~KestLocalizationsData() = default;
  // Copying has to stay off: _root holds the object's own address, and a copied pointer would
  // still refer to the source object.
  KestLocalizationsData(const KestLocalizationsData &) = delete;
  KestLocalizationsData &operator=(const KestLocalizationsData &) = delete;

  // The object's own record (a locale object answers its locale's record).
  virtual const KestTranslationMetadata &meta() const { return _meta; }

  // Made on first read, then always the same object.
  virtual const KestLocalizationsData_input_en &input() const;

  // Text of a dotted key, compared exactly; none for a key no table holds.
  virtual std::optional<QString> operator[](QStringView key) const;

protected:
  // The root of the key tree: the object itself, set on first read.
  virtual const KestLocalizationsData &root() const;

private:
  // Private, so a translated object reaches this English record only through the qualified call
  // KestLocalizationsData::meta().
  KestTranslationMetadata _meta;
  // Mutable because const reads fill it in. There is no lock around that first write, nor around
  // the one to _input, so even const access must stay on one thread.
  mutable const KestLocalizationsData *_root = nullptr;
  // Owned here and handed out by reference, so a group obtained from input() is valid only while
  // the data object lives. Keep the shared_ptr for as long as the group is in use.
  mutable std::unique_ptr<KestLocalizationsData_input_en> _input;
};

namespace detail {

// The input group of a translated locale. It overrides all four accessors, and none of them falls
// back to English, so their keys must lie inside the locale's table. They sit at positions 6 to 9,
// within the eleven texts (0 to 10) of a translated table. An accessor for a later key, such as
// emptyTitle at 11, could not be written this way.
template <KestLocale L>
class KestLocalizationsData_input final : public KestLocalizationsData_input_en {
public:
  QString cut() const override { return kestText(L, KestTextKey::inputCut); }
  QString copy() const override { return kestText(L, KestTextKey::inputCopy); }
  QString paste() const override { return kestText(L, KestTextKey::inputPaste); }
  QString selectAll() const override { return kestText(L, KestTextKey::inputSelectAll); }
};

// Made only by build/buildSync, which load the locale's unit first.
std::shared_ptr<KestLocalizationsData> makeLocalizationsData(KestLocale locale);
// Declared here so that KestLocalizationsDataFor can name it as a friend; its definition stays in
// the .cpp file.
struct KestLocalizationsDataFactory;

} // namespace detail

// A translated locale's data object. Its own record holds the locale's lookup;
// the English base part keeps a record with the English lookup, which answers
// the keys the locale's table lacks.
template <KestLocale L>
class KestLocalizationsDataFor final : public KestLocalizationsData {
  // With L as English, both records would hold the same lookup and the fallback in operator[]
  // would search one table twice.
  static_assert(L != KestLocale::en, "English is KestLocalizationsData itself");

public:
  // Answers the locale's record alone. A lookup called through it gives nothing for a key the
  // locale's table lacks, while operator[] on the same object goes on to the English text.
  const KestTranslationMetadata &meta() const override { return _meta; }

  // Repeats the base method because it has to fill this class's own _input, which makes the
  // translated group. The base part's _input stays null in a translated object.
  const KestLocalizationsData_input_en &input() const override {
    root();
    if (!_input)
      _input = std::make_unique<detail::KestLocalizationsData_input<L>>();
    return *_input;
  }

  std::optional<QString> operator[](QStringView key) const override {
    // The test is for presence, not for content. For the key of inputCut, at position 6, the
    // locale's table answers and the search ends here. For the key of emptyTitle, at position 11,
    // a table of eleven texts has no entry, so the English lookup below decides. A key in neither
    // table gives nullopt.
    if (auto text = _meta.flatMapFunction(key))
      return text;
    // The qualified call skips virtual dispatch. A plain meta() would return this class's record
    // and repeat the lookup that has just found nothing.
    return KestLocalizationsData::meta().flatMapFunction(key);
  }

protected:
  // Sets this class's _root, as the base part's pointer is private to the base. input() calls it
  // first, so reading a group also fixes the root.
  const KestLocalizationsData &root() const override {
    if (!_root)
      _root = this;
    return *_root;
  }

private:
  friend struct detail::KestLocalizationsDataFactory;

  // The base constructor has already stored the English lookup in its own record, so this
  // assignment adds a second lookup and does not replace the first.
  KestLocalizationsDataFor() { _meta.flatMapFunction = detail::kestFlatLookup(L); }

  // Hides the base member of the same name without sharing storage with it; the two records must
  // stay separate for the fallback to work.
  KestTranslationMetadata _meta;
  mutable const KestLocalizationsData *_root = nullptr;
  mutable std::unique_ptr<detail::KestLocalizationsData_input<L>> _input;
};

using KestLocalizationsDataAf = KestLocalizationsDataFor<KestLocale::af>;
using KestLocalizationsDataAm = KestLocalizationsDataFor<KestLocale::am>;
using KestLocalizationsDataAr = KestLocalizationsDataFor<KestLocale::ar>;
using KestLocalizationsDataAs = KestLocalizationsDataFor<KestLocale::as>;
using KestLocalizationsDataAz = KestLocalizationsDataFor<KestLocale::az>;
using KestLocalizationsDataBe = KestLocalizationsDataFor<KestLocale::be>;
using KestLocalizationsDataBg = KestLocalizationsDataFor<KestLocale::bg>;
using KestLocalizationsDataBn = KestLocalizationsDataFor<KestLocale::bn>;
using KestLocalizationsDataBo = KestLocalizationsDataFor<KestLocale::bo>;
using KestLocalizationsDataBs = KestLocalizationsDataFor<KestLocale::bs>;
using KestLocalizationsDataCa = KestLocalizationsDataFor<KestLocale::ca>;
using KestLocalizationsDataCs = KestLocalizationsDataFor<KestLocale::cs>;
using KestLocalizationsDataCy = KestLocalizationsDataFor<KestLocale::cy>;
using KestLocalizationsDataDa = KestLocalizationsDataFor<KestLocale::da>;
using KestLocalizationsDataDe = KestLocalizationsDataFor<KestLocale::de>;
using KestLocalizationsDataEl = KestLocalizationsDataFor<KestLocale::el>;
using KestLocalizationsDataEs = KestLocalizationsDataFor<KestLocale::es>;
using KestLocalizationsDataEt = KestLocalizationsDataFor<KestLocale::et>;
using KestLocalizationsDataEu = KestLocalizationsDataFor<KestLocale::eu>;
using KestLocalizationsDataFa = KestLocalizationsDataFor<KestLocale::fa>;
using KestLocalizationsDataFi = KestLocalizationsDataFor<KestLocale::fi>;
using KestLocalizationsDataFil = KestLocalizationsDataFor<KestLocale::fil>;
using KestLocalizationsDataFr = KestLocalizationsDataFor<KestLocale::fr>;
using KestLocalizationsDataGa = KestLocalizationsDataFor<KestLocale::ga>;
using KestLocalizationsDataGl = KestLocalizationsDataFor<KestLocale::gl>;
using KestLocalizationsDataGsw = KestLocalizationsDataFor<KestLocale::gsw>;
using KestLocalizationsDataGu = KestLocalizationsDataFor<KestLocale::gu>;
using KestLocalizationsDataHe = KestLocalizationsDataFor<KestLocale::he>;
using KestLocalizationsDataHi = KestLocalizationsDataFor<KestLocale::hi>;
using KestLocalizationsDataHr = KestLocalizationsDataFor<KestLocale::hr>;
using KestLocalizationsDataHu = KestLocalizationsDataFor<KestLocale::hu>;
using KestLocalizationsDataHy = KestLocalizationsDataFor<KestLocale::hy>;
using KestLocalizationsDataId = KestLocalizationsDataFor<KestLocale::id>;
using KestLocalizationsDataIs = KestLocalizationsDataFor<KestLocale::icelandic>;
using KestLocalizationsDataIt = KestLocalizationsDataFor<KestLocale::it>;
using KestLocalizationsDataJa = KestLocalizationsDataFor<KestLocale::ja>;
using KestLocalizationsDataKa = KestLocalizationsDataFor<KestLocale::ka>;
using KestLocalizationsDataKk = KestLocalizationsDataFor<KestLocale::kk>;
using KestLocalizationsDataKm = KestLocalizationsDataFor<KestLocale::km>;
using KestLocalizationsDataKn = KestLocalizationsDataFor<KestLocale::kn>;
using KestLocalizationsDataKo = KestLocalizationsDataFor<KestLocale::ko>;
using KestLocalizationsDataKy = KestLocalizationsDataFor<KestLocale::ky>;
using KestLocalizationsDataLo = KestLocalizationsDataFor<KestLocale::lo>;
using KestLocalizationsDataLt = KestLocalizationsDataFor<KestLocale::lt>;
using KestLocalizationsDataLv = KestLocalizationsDataFor<KestLocale::lv>;
using KestLocalizationsDataMk = KestLocalizationsDataFor<KestLocale::mk>;
using KestLocalizationsDataMl = KestLocalizationsDataFor<KestLocale::ml>;
using KestLocalizationsDataMn = KestLocalizationsDataFor<KestLocale::mn>;
using KestLocalizationsDataMr = KestLocalizationsDataFor<KestLocale::mr>;
using KestLocalizationsDataMs = KestLocalizationsDataFor<KestLocale::ms>;
using KestLocalizationsDataMy = KestLocalizationsDataFor<KestLocale::my>;
using KestLocalizationsDataNb = KestLocalizationsDataFor<KestLocale::nb>;
using KestLocalizationsDataNe = KestLocalizationsDataFor<KestLocale::ne>;
using KestLocalizationsDataNl = KestLocalizationsDataFor<KestLocale::nl>;
using KestLocalizationsDataNo = KestLocalizationsDataFor<KestLocale::no>;
using KestLocalizationsDataOr = KestLocalizationsDataFor<KestLocale::or_>;
using KestLocalizationsDataPa = KestLocalizationsDataFor<KestLocale::pa>;
using KestLocalizationsDataPl = KestLocalizationsDataFor<KestLocale::pl>;
using KestLocalizationsDataPs = KestLocalizationsDataFor<KestLocale::ps>;
using KestLocalizationsDataPt = KestLocalizationsDataFor<KestLocale::pt>;
using KestLocalizationsDataRo = KestLocalizationsDataFor<KestLocale::ro>;
using KestLocalizationsDataRu = KestLocalizationsDataFor<KestLocale::ru>;
using KestLocalizationsDataSi = KestLocalizationsDataFor<KestLocale::si>;
using KestLocalizationsDataSk = KestLocalizationsDataFor<KestLocale::sk>;
using KestLocalizationsDataSl = KestLocalizationsDataFor<KestLocale::sl>;
using KestLocalizationsDataSq = KestLocalizationsDataFor<KestLocale::sq>;
using KestLocalizationsDataSr = KestLocalizationsDataFor<KestLocale::sr>;
using KestLocalizationsDataSv = KestLocalizationsDataFor<KestLocale::sv>;
using KestLocalizationsDataSw = KestLocalizationsDataFor<KestLocale::sw>;
using KestLocalizationsDataTa = KestLocalizationsDataFor<KestLocale::ta>;
using KestLocalizationsDataTe = KestLocalizationsDataFor<KestLocale::te>;
using KestLocalizationsDataTh = KestLocalizationsDataFor<KestLocale::th>;
using KestLocalizationsDataTl = KestLocalizationsDataFor<KestLocale::tl>;
using KestLocalizationsDataTr = KestLocalizationsDataFor<KestLocale::tr>;
using KestLocalizationsDataUg = KestLocalizationsDataFor<KestLocale::ug>;
using KestLocalizationsDataUk = KestLocalizationsDataFor<KestLocale::uk>;
using KestLocalizationsDataUr = KestLocalizationsDataFor<KestLocale::ur>;
using KestLocalizationsDataUz = KestLocalizationsDataFor<KestLocale::uz>;
using KestLocalizationsDataVi = KestLocalizationsDataFor<KestLocale::vi>;
using KestLocalizationsDataZh = KestLocalizationsDataFor<KestLocale::zh>;
using KestLocalizationsDataZu = KestLocalizationsDataFor<KestLocale::zu>;

} // namespace kest
