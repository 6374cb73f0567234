#include "tolvane/src/inputs/person_year_costs.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace tolvane {
namespace {

constexpr size_t kMinSlots = 64;

size_t text_hash(std::string_view s) {
  return std::hash<std::string_view>{}(s);
}

}  // namespace

void* PersonYearCostMap::map_pages(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void PersonYearCostMap::unmap_pages(void* p, size_t bytes) {
  ::munmap(p, bytes);
}

uint32_t PersonYearCostMap::find_person(std::string_view person_id) const {
  if (person_slots_.empty()) return kNone;
  const size_t mask = person_slots_.size() - 1;
  for (size_t i = text_hash(person_id) & mask;; i = (i + 1) & mask) {
    const uint32_t p = person_slots_[i];
    if (p == kNone || person_ids_[p] == person_id) return p;
  }
}

uint32_t PersonYearCostMap::intern(std::string_view person_id) {
  // Rows come grouped by person, and files usually list persons in the same order: try the
  // last person and the one interned after it before hashing.
  if (last_person_ != kNone) {
    if (person_ids_[last_person_] == person_id) return last_person_;
    const uint32_t next = last_person_ + 1;
    if (next < person_ids_.size() && person_ids_[next] == person_id) return last_person_ = next;
  }
  uint32_t person = find_person(person_id);
  if (person == kNone) {
    // At most half full, so probes stay short and always reach a free slot.
    if ((person_ids_.size() + 1) * 2 > person_slots_.size()) grow_people();
    person = static_cast<uint32_t>(person_ids_.size());
    person_ids_.emplace_back(person_id);
    person_years_.emplace_back();
    const size_t mask = person_slots_.size() - 1;
    size_t i = text_hash(person_id) & mask;
    while (person_slots_[i] != kNone) i = (i + 1) & mask;
    person_slots_[i] = person;
  }
  last_person_ = person;
  return person;
}

void PersonYearCostMap::grow_people() {
  const size_t capacity = std::max(kMinSlots, person_slots_.size() * 2);
  person_slots_.assign(capacity, kNone);
  const size_t mask = capacity - 1;
  for (uint32_t p = 0; p < person_ids_.size(); ++p) {
    size_t i = text_hash(person_ids_[p]) & mask;
    while (person_slots_[i] != kNone) i = (i + 1) & mask;
    person_slots_[i] = p;
  }
}

uint32_t PersonYearCostMap::find_entry(uint32_t person, int32_t year) const {
  const PersonYears& years = person_years_[person];
  if (years.overflow) {
    const auto it = overflow_.find(key(person, year));
    return it == overflow_.end() ? kNone : it->second;
  }
  for (const auto& [y, index] : years.list) {
    if (y == year) return index;
  }
  return kNone;
}

void PersonYearCostMap::link_entry(uint32_t person, int32_t year, uint32_t index) {
  PersonYears& years = person_years_[person];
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

PersonYearCost& PersonYearCostMap::touch(std::string_view person_id, int32_t year) {
  const uint32_t person = intern(person_id);
  uint32_t index = find_entry(person, year);
  if (index == kNone) {
    index = static_cast<uint32_t>(size_);
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
      chunks_.emplace_back().reserve(kChunkSize);
    }
    chunks_.back().push_back(Entry{person, year, PersonYearCost{}});
    ++size_;
    link_entry(person, year, index);
    note_year(year);
  }
  return entry(index).cost;
}

const PersonYearCost* PersonYearCostMap::find(std::string_view person_id, int32_t year) const {
  const uint32_t person = find_person(person_id);
  if (person == kNone) return nullptr;
  const uint32_t index = find_entry(person, year);
  return index == kNone ? nullptr : &entry(index).cost;
}

void PersonYearCostMap::for_each(
    const std::function<void(std::string_view, int32_t, PersonYearCost&)>& f) {
  for (auto& chunk : chunks_) {
    for (Entry& e : chunk) f(person_ids_[e.person], e.year, e.cost);
  }
}

void PersonYearCostMap::for_each(
    const std::function<void(std::string_view, int32_t, const PersonYearCost&)>& f) const {
  for (const auto& chunk : chunks_) {
    for (const Entry& e : chunk) f(person_ids_[e.person], e.year, e.cost);
  }
}

std::vector<int32_t> PersonYearCostMap::entry_years() const {
  std::vector<int32_t> years;
  years.reserve(size_);
  for (const auto& chunk : chunks_) {
    for (const Entry& e : chunk) years.push_back(e.year);
  }
  return years;
}

std::vector<int32_t> PersonYearCostMap::distinct_years() const {
  std::vector<int32_t> years(years_.begin(), years_.end());
  std::ranges::sort(years);
  return years;
}

void PersonYearCostMap::note_year(int32_t year) {
  int32_t& slot = recent_years_[static_cast<uint32_t>(year) & (kRecentYears - 1)];
  if (slot == year) return;
  years_.insert(year);
  slot = year;
}

void PersonYearCostMap::forget_recent_years() {
  recent_years_ = empty_recent_years();
}

void PersonYearCostMap::relink_entry(uint32_t person, int32_t year, uint32_t index) {
  PersonYears& years = person_years_[person];
  if (years.overflow) {
    overflow_.find(key(person, year))->second = index;
    return;
  }
  for (auto& [y, i] : years.list) {
    if (y == year) i = index;
  }
}

void PersonYearCostMap::unlink_entry(uint32_t person, int32_t year) {
  PersonYears& years = person_years_[person];
  if (years.overflow) {
    overflow_.erase(key(person, year));
    return;
  }
  std::erase_if(years.list, [&](const auto& link) { return link.first == year; });
}

void PersonYearCostMap::retain_years(const std::function<bool(int32_t)>& keep) {
  std::vector<int32_t> dropped;
  for (const int32_t year : years_) {
    if (!keep(year)) dropped.push_back(year);
  }
  if (dropped.empty()) return;
  std::ranges::sort(dropped);
  // One pass: compact the entries in place and repoint each survivor's link to its new
  // index.
  size_t kept = 0;
  for (size_t e = 0; e < size_; ++e) {
    Entry& from = entry(e);
    const bool drop = std::ranges::binary_search(dropped, from.year);
    if (drop) {
      unlink_entry(from.person, from.year);
      continue;
    }
    if (kept != e) {
      entry(kept) = from;
      relink_entry(from.person, from.year, static_cast<uint32_t>(kept));
    }
    ++kept;
  }
  const size_t rest = kept & (kChunkSize - 1);
  chunks_.resize((kept >> kChunkBits) + (rest > 0 ? 1 : 0));
  if (rest > 0) chunks_.back().resize(rest);
  size_ = kept;
  for (const int32_t year : dropped) years_.erase(year);
  forget_recent_years();
}

}  // namespace tolvane
