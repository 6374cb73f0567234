/*
 * Implements the person-year map: each touch turns the person id into a dense index, looks for the
 * year among that person's links, and appends a zeroed entry to the chunked store when there is
 * none, recording its year. A person's links are a short list of (year, entry index) pairs until a
 * new year would go past kMaxListYears; after that, all of them live in the shared overflow table
 * keyed by person and year. retain_years compacts the store and removes or repoints links, so each
 * remaining link keeps naming its entry's current index.
 */
#include "tolvane/src/inputs/person_year_costs.hpp"

#include <algorithm>

namespace tolvane {

template <class Cost>
uint32_t PersonYearMap<Cost>::intern(std::string_view person_id) {
  // Rows come grouped by person, and files usually list persons in the same order: try the
  // last person and the one interned after it before hashing.
  if (last_person_ != kNone) {
    if (persons_[last_person_].id == person_id) return last_person_;
    const uint32_t next = last_person_ + 1;
    if (next < persons_.size() && persons_[next].id == person_id) return last_person_ = next;
  }
  // last_person_ is set on this path too, so the next call's shortcut starts from the person just
  // interned.
  last_person_ = persons_.intern(person_id,
                                 [&] {
                                   return Person{std::string(person_id), {}};
                                 })
                     .first;
  return last_person_;
}

template <class Cost>
uint32_t PersonYearMap<Cost>::find_entry(uint32_t person, int32_t year) const {
  const PersonYears& years = persons_[person].years;
  // Once a person has overflowed, its list is empty and every one of its links is in overflow_, so
  // the flag, not the list, decides where to look.
  if (years.overflow) {
    const auto it = overflow_.find(key(person, year));
    return it == overflow_.end() ? kNone : it->second;
  }
  // At most kMaxListYears (32) pairs, so a linear scan stays short.
  for (const auto& [y, index] : years.list) {
    if (y == year) return index;
  }
  return kNone;
}

template <class Cost>
void PersonYearMap<Cost>::link_entry(uint32_t person, int32_t year, uint32_t index) {
  PersonYears& years = persons_[person].years;
  // Example: a person's 33rd distinct year finds 32 listed pairs, moves them into overflow_ below,
  // and then adds the new pair there.
  if (!years.overflow && years.list.size() < kMaxListYears) {
    years.list.emplace_back(year, index);
    return;
  }
  // Many years for one person: hash lookups keep each touch constant-time.
  if (!years.overflow) {
    for (const auto& [y, i] : years.list) overflow_.emplace(key(person, y), i);
    years.list = {};
    years.overflow = true;
  }
  overflow_.emplace(key(person, year), index);
}

template <class Cost>
Cost& PersonYearMap<Cost>::touch(std::string_view person_id, int32_t year) {
  const uint32_t person = intern(person_id);
  uint32_t index = find_entry(person, year);
  // The new index is the store size before the push, so the link names the entry pushed next;
  // years_ learns the year here, so years() needs no pass over the entries.
  if (index == kNone) {
    index = static_cast<uint32_t>(entries_.size());
    entries_.push_back(Entry{person, year, Cost{}});
    link_entry(person, year, index);
    years_.intern(year);
  }
  return entries_[index].cost;
}

template <class Cost>
const Cost* PersonYearMap<Cost>::find(std::string_view person_id, int32_t year) const {
  // Uses persons_.find rather than intern, so a lookup never adds a person and leaves last_person_
  // alone, which lets it stay const.
  const auto person = persons_.find(person_id);
  if (!person) return nullptr;
  const uint32_t index = find_entry(*person, year);
  return index == kNone ? nullptr : &entries_[index].cost;
}

template <class Cost>
typename PersonYearMap<Cost>::PersonEntries PersonYearMap<Cost>::entries_of(
    std::string_view person_id) const {
  // An unknown id gives kNone, for which PersonEntries::find returns nullptr for every year.
  return PersonEntries(*this, persons_.find(person_id).value_or(kNone));
}

template <class Cost>
const Cost* PersonYearMap<Cost>::PersonEntries::find(int32_t year) const {
  if (person_ == kNone) return nullptr;
  const uint32_t index = map_->find_entry(person_, year);
  return index == kNone ? nullptr : &map_->entries_[index].cost;
}

template <class Cost>
void PersonYearMap<Cost>::for_each(
    const std::function<void(std::string_view, int32_t, const Cost&)>& f) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    f(persons_[e.person].id, e.year, e.cost);
  }
}

template <class Cost>
void PersonYearMap<Cost>::relink_entry(uint32_t person, int32_t year, uint32_t index) {
  PersonYears& years = persons_[person].years;
  if (years.overflow) {
    // Called only for an entry still in the store, whose link therefore exists, so the lookup is
    // not checked against end.
    overflow_.find(key(person, year))->second = index;
    return;
  }
  for (auto& [y, i] : years.list) {
    if (y == year) i = index;
  }
}

template <class Cost>
void PersonYearMap<Cost>::unlink_entry(uint32_t person, int32_t year) {
  PersonYears& years = persons_[person].years;
  if (years.overflow) {
    overflow_.erase(key(person, year));
    return;
  }
  std::erase_if(years.list, [&](const auto& link) { return link.first == year; });
}

template <class Cost>
void PersonYearMap<Cost>::retain_years(const std::function<bool(int32_t)>& keep) {
  std::vector<int32_t> dropped;
  // keep is asked once for each distinct year in years_, not once per entry.
  for (const int32_t year : years_) {
    if (!keep(year)) dropped.push_back(year);
  }
  if (dropped.empty()) return;
  // Sorted so that each entry's test below is a binary search.
  std::ranges::sort(dropped);
  // One pass: compact the entries in place and repoint each survivor's link to its new
  // index.
  size_t kept = 0;
  // Example: entries with years 2005, 2006, 2007, 2008 and dropped {2005, 2007} leave 2006 at
  // index 0 and 2008 at index 1, so kept ends at 2. Since kept never passes e, a copy never
  // overwrites an entry not yet visited.
  for (size_t e = 0; e < entries_.size(); ++e) {
    const Entry& from = entries_[e];
    if (std::ranges::binary_search(dropped, from.year)) {
      unlink_entry(from.person, from.year);
      continue;
    }
    // A survivor already at its index needs no copy and no relink.
    if (kept != e) {
      entries_[kept] = from;
      relink_entry(from.person, from.year, static_cast<uint32_t>(kept));
    }
    ++kept;
  }
  entries_.truncate(kept);
  // years_ is rebuilt in its old first-added order without the dropped years, so a dropped year
  // that is touched again later counts as new.
  brindel::Interner<int32_t> kept_years;
  for (const int32_t year : years_) {
    if (!std::ranges::binary_search(dropped, year)) kept_years.intern(year);
  }
  years_ = std::move(kept_years);
}

// The member definitions are only in this file, so these two Cost types are the only ones the map
// can be used with.
template class PersonYearMap<PersonYearCost>;
template class PersonYearMap<WeightedPersonYearCost>;

}  // namespace tolvane
