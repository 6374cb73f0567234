#pragma once
// One person-year of an analysis panel. A row refers to its population member and to its
// cost-map entry (none: every cost is 0.0) instead of copying them, and keeps only what
// neither gives, so national panels of tens of millions of rows stay small; the accessors
// give the values of the row's fields.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

enum class AgeBand : uint8_t { Age0To5, Age6To11, Age12To17, Age18Plus, Missing };

inline std::string_view age_band_text(AgeBand band) {
  switch (band) {
    case AgeBand::Age0To5:
      return "0-5";
    case AgeBand::Age6To11:
      return "6-11";
    case AgeBand::Age12To17:
      return "12-17";
    case AgeBand::Age18Plus:
      return "18+";
    case AgeBand::Missing:
      break;
  }
  return "missing";
}

// The band of the age reached in `year`; missing without a birth year.
inline AgeBand age_band_of(std::optional<int32_t> birth_year, int32_t year) {
  if (!birth_year) return AgeBand::Missing;
  // 64-bit: absurd birth years cannot overflow the age.
  const int64_t age = int64_t{year} - *birth_year;
  if (age <= 5) return AgeBand::Age0To5;
  if (age <= 11) return AgeBand::Age6To11;
  if (age <= 17) return AgeBand::Age12To17;
  return AgeBand::Age18Plus;
}

struct PanelRow {
  const PopulationMember* member = nullptr;
  const WeightedPersonYearCost* cost = nullptr;
  double year_fraction = 0.0;
  int32_t year = 0;
  int32_t index_year = 0;

  std::string_view cohort_type() const { return member->cohort_type_text(); }
  std::string unit_id() const { return member->unit_id(); }
  const std::string& person_id() const { return member->person_id(); }
  std::string_view role() const { return member->role_text(); }
  const std::string& sex() const { return member->sex(); }
  const std::string& municipality() const { return member->municipality(); }
  const std::string& region() const { return member->region(); }
  const std::string& family_id() const { return member->family_id(); }
  AgeBand age_band() const { return age_band_of(member->birth_year(), year); }
  std::string_view age_band_label() const { return age_band_text(age_band()); }
  std::optional<std::string_view> pair_id() const { return member->pair_id(); }
  std::optional<std::string_view> case_id() const { return member->case_id(); }
  std::optional<std::string_view> index_scd_chapter() const { return member->index_scd_chapter(); }
  std::optional<int32_t> index_age_at_scd() const { return member->index_age_at_scd(); }
  brindel::Date index_date() const { return member->index_date; }
  // Widened first: absurd years must not overflow (the result wraps instead).
  int32_t years_since_index() const {
    return static_cast<int32_t>(int64_t{year} - int64_t{index_year});
  }
  bool is_case() const { return member->is_case; }

#define TOLVANE_PANEL_COST_(field)              \
  double field() const {                        \
    return cost != nullptr ? cost->field : 0.0; \
  }
  TOLVANE_PANEL_COST_(lpr_episodes)
  TOLVANE_PANEL_COST_(lpr_contacts)
  TOLVANE_PANEL_COST_(lpr_cost)
  TOLVANE_PANEL_COST_(lmdb_dispenses)
  TOLVANE_PANEL_COST_(lmdb_packages)
  TOLVANE_PANEL_COST_(lmdb_volume)
  TOLVANE_PANEL_COST_(lmdb_cost)
  TOLVANE_PANEL_COST_(primary_care_contacts)
  TOLVANE_PANEL_COST_(primary_care_services)
  TOLVANE_PANEL_COST_(primary_care_cost)
  TOLVANE_PANEL_COST_(hospital_drugs_dispenses)
  TOLVANE_PANEL_COST_(hospital_drugs_cost)
  TOLVANE_PANEL_COST_(total_cost)
  TOLVANE_PANEL_COST_(total_events)
#undef TOLVANE_PANEL_COST_
};
// A national panel holds tens of millions of rows: every byte of a row counts.
static_assert(sizeof(PanelRow) == 32);

}  // namespace tolvane
