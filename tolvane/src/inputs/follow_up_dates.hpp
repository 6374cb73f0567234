#pragma once
// Follow-up dates per person id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "brindel/src/date.hpp"
#include "brindel/src/interner.hpp"

namespace tolvane {

struct FollowUpDates {
  std::optional<brindel::Date> end_date;
  std::optional<brindel::Date> death_date;
  std::optional<brindel::Date> emigration_date;
};

// Person id (byte for byte) -> follow-up dates, kept in the project's interner: a national
// cohort has an entry per person, and the panel looks one up per population member.
class FollowUpMap {
 public:
  // The dates of the id, created empty on first use.
  FollowUpDates& operator[](std::string_view id) {
    const uint32_t number =
        entries_.intern(id,
                        [&] {
                          return Entry{std::string(id), FollowUpDates{}};
                        })
            .first;
    return entries_[number].dates;
  }
  // The dates of the id, or nullptr when it has none.
  const FollowUpDates* find(std::string_view id) const {
    const std::optional<uint32_t> number = entries_.find(id);
    return number ? &entries_[*number].dates : nullptr;
  }
  const FollowUpDates& at(std::string_view id) const {
    const FollowUpDates* dates = find(id);
    if (dates == nullptr) throw std::out_of_range("no follow-up dates for the id");
    return *dates;
  }
  bool contains(std::string_view id) const { return entries_.find(id).has_value(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Calls f(id, dates) for every id, in the order the ids were added.
  template <class F>
  void for_each(F&& f) {
    for (uint32_t n = 0; n < entries_.size(); ++n) f(entries_[n].id, entries_[n].dates);
  }

 private:
  struct Entry {
    std::string id;
    FollowUpDates dates;
  };
  struct IdOf {
    std::string_view operator()(const Entry& entry) const { return entry.id; }
  };
  brindel::Interner<Entry, IdOf> entries_;
};

}  // namespace tolvane
