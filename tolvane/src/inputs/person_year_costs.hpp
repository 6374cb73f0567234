#pragma once
// The person-year cost map: (person id, calendar year) -> PersonYearCost.
//
// Person ids are interned once to dense indices so the tens of millions of entries of a
// national run carry no text. Ids compare byte for byte.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

class PersonYearCostMap {
 public:
  // The entry for the key, created with every field zero on first touch.
  PersonYearCost& touch(std::string_view person_id, int32_t year);
  // The entry, or nullptr when the key has none. Pointers stay valid until the next
  // touch or retain_years.
  const PersonYearCost* find(std::string_view person_id, int32_t year) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Visits every entry in insertion order (stable, but nothing may rely on it).
  void for_each(
      const std::function<void(std::string_view person_id, int32_t year, PersonYearCost&)>& f);
  void for_each(const std::function<void(std::string_view person_id, int32_t year,
                                         const PersonYearCost&)>& f) const;

  // Years of all entries, one per entry, in insertion order.
  std::vector<int32_t> entry_years() const;
  // Removes every entry whose year fails keep; the others keep their relative order.
  void retain_years(const std::function<bool(int32_t year)>& keep);

 private:
  struct Entry {
    uint32_t person;
    int32_t year;
    PersonYearCost cost;
  };
  struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static uint64_t key(uint32_t person, int32_t year) {
    return (uint64_t{person} << 32) | static_cast<uint32_t>(year);
  }
  void rebuild_index();

  std::unordered_map<std::string, uint32_t, IdHash, std::equal_to<>> person_index_;
  std::vector<std::string> person_ids_;
  std::unordered_map<uint64_t, uint32_t> entry_index_;
  std::vector<Entry> entries_;
};

}  // namespace tolvane
