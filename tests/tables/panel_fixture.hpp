#pragma once
// Hand-made panels: every added row gets its own member, person and cost entry, so rows
// that share a unit id text are distinct members, as after duplicated pairs.
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane::testing {

struct RowSpec {
  CohortType cohort = CohortType::Full;
  std::string unit = "u";  // the person id (full) or the pair id (matched)
  int32_t year = 2010;
  bool is_case = false;
  double year_fraction = 1.0;
  double total_cost = 0.0;
  std::string sex = "female";
  AgeBand age_band = AgeBand::Missing;
  int32_t index_year = 2010;
  // lpr, lmdb, primary care and hospital drug costs.
  std::array<double, 4> components = {0.0, 0.0, 0.0, 0.0};
};

class PanelFixture {
 public:
  void add(const RowSpec& spec) {
    CohortPerson& person = persons_.emplace_back();
    person.person_id = spec.unit;
    person.sex = spec.sex;
    PopulationMember& member = members_.emplace_back();
    member.cohort_type = spec.cohort;
    member.is_case = spec.is_case;
    member.role = spec.is_case ? Role::Case : Role::Control;
    member.person = &person;
    if (spec.cohort == CohortType::Matched) {
      member.pair = &pairs_.emplace_back(MatchedPairRow{spec.unit, "case", "control"});
    }
    PersonYearCost& cost = costs_.emplace_back();
    cost.total_cost = spec.total_cost;
    cost.lpr_cost = spec.components[0];
    cost.lmdb_cost = spec.components[1];
    cost.primary_care_cost = spec.components[2];
    cost.hospital_drugs_cost = spec.components[3];
    PanelRow& row = rows.emplace_back();
    row.member = &member;
    row.cost = &cost;
    row.year_fraction = spec.year_fraction;
    row.year = spec.year;
    row.index_year = spec.index_year;
    row.age_band = spec.age_band;
  }

  std::vector<PanelRow> rows;

 private:
  std::deque<CohortPerson> persons_;
  std::deque<MatchedPairRow> pairs_;
  std::deque<PopulationMember> members_;
  std::deque<PersonYearCost> costs_;
};

}  // namespace tolvane::testing
