#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane {

PersonYearCost& PersonYearCostMap::touch(std::string_view person_id, int32_t year) {
  auto person_it = person_index_.find(person_id);
  if (person_it == person_index_.end()) {
    const auto id = static_cast<uint32_t>(person_ids_.size());
    person_ids_.emplace_back(person_id);
    person_it = person_index_.emplace(std::string(person_id), id).first;
  }
  const uint32_t person = person_it->second;
  auto [it, inserted] =
      entry_index_.try_emplace(key(person, year), static_cast<uint32_t>(entries_.size()));
  if (inserted) entries_.push_back(Entry{person, year, PersonYearCost{}});
  return entries_[it->second].cost;
}

const PersonYearCost* PersonYearCostMap::find(std::string_view person_id, int32_t year) const {
  const auto person_it = person_index_.find(person_id);
  if (person_it == person_index_.end()) return nullptr;
  const auto it = entry_index_.find(key(person_it->second, year));
  return it == entry_index_.end() ? nullptr : &entries_[it->second].cost;
}

void PersonYearCostMap::for_each(
    const std::function<void(std::string_view, int32_t, PersonYearCost&)>& f) {
  for (Entry& e : entries_) f(person_ids_[e.person], e.year, e.cost);
}

void PersonYearCostMap::for_each(
    const std::function<void(std::string_view, int32_t, const PersonYearCost&)>& f) const {
  for (const Entry& e : entries_) f(person_ids_[e.person], e.year, e.cost);
}

std::vector<int32_t> PersonYearCostMap::entry_years() const {
  std::vector<int32_t> years;
  years.reserve(entries_.size());
  for (const Entry& e : entries_) years.push_back(e.year);
  return years;
}

void PersonYearCostMap::retain_years(const std::function<bool(int32_t)>& keep) {
  std::erase_if(entries_, [&](const Entry& e) { return !keep(e.year); });
  rebuild_index();
}

void PersonYearCostMap::rebuild_index() {
  entry_index_.clear();
  entry_index_.reserve(entries_.size());
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    entry_index_.emplace(key(entries_[i].person, entries_[i].year), i);
  }
}

}  // namespace tolvane
