#pragma once
// Hand-made panel rows for the protocol tests: the fixture owns the persons, pairs, members
// and cost entries the rows point to.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane::testing {

struct RowSpec {
  std::string unit = "P1-001";  // pair id of a matched unit, person id of a full one
  bool is_case = true;
  bool matched = true;
  std::string sex = "female";
  int32_t year = 2010;
  int32_t index_year = 2010;
  double total = 0.0;
  double fraction = 1.0;
  double lpr = 0.0;
  double lmdb = 0.0;
  double primary_care = 0.0;
  double hospital_drugs = 0.0;
  std::optional<int32_t> dx_age = std::nullopt;
};

class PanelFixture {
 public:
  PanelRow row(const RowSpec& spec) {
    PersonYearCost& cost = costs_.emplace_back();
    cost.total_cost = spec.total;
    cost.lpr_cost = spec.lpr;
    cost.lmdb_cost = spec.lmdb;
    cost.primary_care_cost = spec.primary_care;
    cost.hospital_drugs_cost = spec.hospital_drugs;
    PanelRow row;
    row.member = &member(spec);
    row.cost = &cost;
    row.year_fraction = spec.fraction;
    row.year = spec.year;
    row.index_year = spec.index_year;
    return row;
  }

  std::vector<PanelRow> rows(const std::vector<RowSpec>& specs) {
    std::vector<PanelRow> out;
    for (const RowSpec& spec : specs) out.push_back(row(spec));
    return out;
  }

 private:
  const PopulationMember& member(const RowSpec& spec) {
    auto key = std::tuple(spec.unit, spec.is_case, spec.matched, spec.sex, spec.dx_age);
    auto found = members_.find(key);
    if (found != members_.end()) return *found->second;
    CohortPerson& person = persons_.emplace_back();
    person.person_id = spec.unit + (spec.is_case ? "-case" : "-control");
    person.sex = spec.sex;
    person.age_at_scd = spec.dx_age;
    PopulationMember& m = storage_.emplace_back();
    m.person = &person;
    m.index_person = &person;
    m.is_case = spec.is_case;
    m.role = spec.is_case ? Role::Case : Role::Control;
    m.cohort_type = spec.matched ? CohortType::Matched : CohortType::Full;
    if (spec.matched) {
      m.pair =
          &pairs_.emplace_back(MatchedPairRow{spec.unit, spec.unit + "-case", person.person_id});
    } else {
      person.person_id = spec.unit;
    }
    members_.emplace(key, &m);
    return m;
  }

  std::deque<CohortPerson> persons_;
  std::deque<MatchedPairRow> pairs_;
  std::deque<PopulationMember> storage_;
  std::deque<PersonYearCost> costs_;
  std::map<std::tuple<std::string, bool, bool, std::string, std::optional<int32_t>>,
           const PopulationMember*>
      members_;
};

}  // namespace tolvane::testing
