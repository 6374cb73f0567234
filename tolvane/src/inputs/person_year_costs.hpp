#pragma once
// The person-year cost map: (person id, calendar year) -> PersonYearCost while the cost
// inputs are loaded, then -> WeightedPersonYearCost once the costs are weighted.
//
// Person ids are interned once to dense indices so the tens of millions of entries of a
// national run carry no text. Ids compare byte for byte.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brindel/src/interner.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/inputs/chunked_store.hpp"

namespace tolvane {

struct PersonYearCost {
  double lpr_episodes = 0.0;
  double lpr_contacts = 0.0;
  double lpr_observed_cost = 0.0;
  uint64_t lpr_observed_rows = 0;
  double lmdb_dispenses = 0.0;
  double lmdb_packages = 0.0;
  double lmdb_volume = 0.0;
  double lmdb_observed_cost = 0.0;
  uint64_t lmdb_observed_rows = 0;
  double primary_care_contacts = 0.0;
  double primary_care_services = 0.0;
  double hospital_drugs_dispenses = 0.0;
  double hospital_drugs_cost = 0.0;
  double lpr_cost = 0.0;
  double lmdb_cost = 0.0;
  double primary_care_cost = 0.0;
  double total_cost = 0.0;
  double total_events = 0.0;
  bool lpr_is_placeholder = false;
  bool lmdb_is_placeholder = false;
  bool primary_care_is_placeholder = false;
  bool hospital_drugs_is_placeholder = false;
};

// A person-year once its costs are weighted: the counts and costs a panel row reads. The
// observed costs, their row counts and the placeholder flags are spent by the weighting, and
// leaving them out makes each of the tens of millions of entries 40 bytes smaller.
struct WeightedPersonYearCost {
  double lpr_episodes = 0.0;
  double lpr_contacts = 0.0;
  double lpr_cost = 0.0;
  double lmdb_dispenses = 0.0;
  double lmdb_packages = 0.0;
  double lmdb_volume = 0.0;
  double lmdb_cost = 0.0;
  double primary_care_contacts = 0.0;
  double primary_care_services = 0.0;
  double primary_care_cost = 0.0;
  double hospital_drugs_dispenses = 0.0;
  double hospital_drugs_cost = 0.0;
  double total_cost = 0.0;
  double total_events = 0.0;
};

namespace person_year_map_detail {
// A person's entries: a short list of (year, entry index) scanned linearly, or, for a
// person with unusually many years, the shared overflow table.
struct PersonYears {
  std::vector<std::pair<int32_t, uint32_t>> list;
  bool overflow = false;
};
struct Person {
  std::string id;
  PersonYears years;
};
struct IdOf {
  std::string_view operator()(const Person& person) const { return person.id; }
};
}  // namespace person_year_map_detail

template <class Cost>
class PersonYearMap {
 public:
  // The entry for the key, created with every field zero on first touch.
  Cost& touch(std::string_view person_id, int32_t year);
  // The entry, or nullptr when the key has none. Pointers stay valid until the next
  // retain_years.
  const Cost* find(std::string_view person_id, int32_t year) const;

  // One person's entries, found once for the lookups of several years.
  class PersonEntries {
   public:
    // The entry of the year, or nullptr when there is none.
    const Cost* find(int32_t year) const;

   private:
    friend class PersonYearMap;
    PersonEntries(const PersonYearMap& map, uint32_t person) : map_(&map), person_(person) {}
    const PersonYearMap* map_;
    uint32_t person_;
  };
  PersonEntries entries_of(std::string_view person_id) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.size() == 0; }

  // Visits every entry in insertion order (stable, but nothing may rely on it).
  void for_each(
      const std::function<void(std::string_view person_id, int32_t year, const Cost&)>& f) const;

  // The distinct years of the entries, each once, in the order they were first added (a year
  // that retain_years dropped counts as new when it comes back).
  std::vector<int32_t> years() const { return {years_.begin(), years_.end()}; }
  // Removes every entry whose year fails keep; the others keep their relative order. keep is
  // asked once per distinct year.
  void retain_years(const std::function<bool(int32_t year)>& keep);

  // The same keys in the same order with each value converted, side by side on the pool;
  // this map is left empty, its entries given back as they are converted.
  template <class To, class Convert>
  PersonYearMap<To> convert(Convert&& convert, brindel::WorkerPool& pool) && {
    using ToEntry = typename PersonYearMap<To>::Entry;
    PersonYearMap<To> out;
    out.persons_ = std::move(persons_);
    out.overflow_ = std::move(overflow_);
    out.years_ = std::move(years_);
    out.entries_ = std::move(entries_).template convert<ToEntry>(
        [&](Entry& e) {
          return ToEntry{e.person, e.year, convert(e.cost)};
        },
        pool);
    *this = PersonYearMap();
    return out;
  }

 private:
  template <class>
  friend class PersonYearMap;

  struct Entry {
    uint32_t person;
    int32_t year;
    Cost cost;
  };
  using PersonYears = person_year_map_detail::PersonYears;
  using Person = person_year_map_detail::Person;
  using IdOf = person_year_map_detail::IdOf;
  static constexpr size_t kMaxListYears = 32;
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint64_t key(uint32_t person, int32_t year) {
    return (uint64_t{person} << 32) | static_cast<uint32_t>(year);
  }
  uint32_t intern(std::string_view person_id);
  uint32_t find_entry(uint32_t person, int32_t year) const;
  void link_entry(uint32_t person, int32_t year, uint32_t index);
  void relink_entry(uint32_t person, int32_t year, uint32_t index);
  void unlink_entry(uint32_t person, int32_t year);

  // Person ids interned once, so the entries carry a number instead of a text.
  brindel::Interner<Person, IdOf> persons_;
  uint32_t last_person_ = kNone;  // the person of the previous touch
  std::unordered_map<uint64_t, uint32_t> overflow_;
  // The distinct years of the entries, kept up to date so the year window needs no pass over
  // tens of millions of entries.
  brindel::Interner<int32_t> years_;
  ChunkedStore<Entry> entries_;
};

// Filled by the cost loaders.
using PersonYearCostMap = PersonYearMap<PersonYearCost>;
// The weighted map that the year window, the panels and the analyses read.
using WeightedCostMap = PersonYearMap<WeightedPersonYearCost>;

}  // namespace tolvane
