#pragma once
// Hand-made panel rows for the table and protocol tests: the fixture owns the persons, pairs,
// members and cost entries the rows point to. Rows with the same unit, side, cohort, sex,
// age at diagnosis and birth year share one member, as a member's rows do in a built panel.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane::testing {

struct RowParams {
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
  // The band of the row's year, set through the person's birth year.
  AgeBand age_band = AgeBand::Missing;
  // A member of its own even when an earlier row has the same unit, as after a pair given
  // twice: two members with one unit id text.
  bool own_member = false;
};

class PanelFixture {
 public:
  PanelRow row(const RowParams& param) {
    WeightedPersonYearCost& cost = costs_.emplace_back();
    cost.total_cost = param.total;
    cost.lpr_cost = param.lpr;
    cost.lmdb_cost = param.lmdb;
    cost.primary_care_cost = param.primary_care;
    cost.hospital_drugs_cost = param.hospital_drugs;
    PanelRow row;
    row.member = &member(param);
    row.cost = &cost;
    row.year_fraction = param.fraction;
    row.year = param.year;
    row.index_year = param.index_year;
    return row;
  }

  std::vector<PanelRow> rows(const std::vector<RowParams>& params) {
    std::vector<PanelRow> out;
    for (const RowParams& param : params) out.push_back(row(param));
    return out;
  }

 private:
  // A birth year that puts `year` in `band`.
  static std::optional<int32_t> birth_year_for(AgeBand band, int32_t year) {
    switch (band) {
      case AgeBand::Age0To5:
        return year;
      case AgeBand::Age6To11:
        return year - 6;
      case AgeBand::Age12To17:
        return year - 12;
      case AgeBand::Age18Plus:
        return year - 18;
      case AgeBand::Missing:
        break;
    }
    return std::nullopt;
  }

  const PopulationMember& member(const RowParams& param) {
    const std::optional<int32_t> birth_year = birth_year_for(param.age_band, param.year);
    auto key =
        std::tuple(param.unit, param.is_case, param.matched, param.sex, param.dx_age, birth_year);
    if (!param.own_member) {
      auto found = members_.find(key);
      if (found != members_.end()) return *found->second;
    }
    CohortPerson& person = persons_.emplace_back();
    person.person_id = param.unit + (param.is_case ? "-case" : "-control");
    person.sex = param.sex;
    person.age_at_scd = param.dx_age;
    person.birth_year = birth_year;
    PopulationMember& m = storage_.emplace_back();
    m.person = &person;
    m.index_person = &person;
    m.is_case = param.is_case;
    m.role = param.is_case ? Role::Case : Role::Control;
    m.cohort_type = param.matched ? CohortType::Matched : CohortType::Full;
    if (param.matched) {
      m.pair =
          &pairs_.emplace_back(MatchedPairRow{param.unit, param.unit + "-case", person.person_id});
    } else {
      person.person_id = param.unit;
    }
    members_.emplace(key, &m);
    return m;
  }

  std::deque<CohortPerson> persons_;
  std::deque<MatchedPairRow> pairs_;
  std::deque<PopulationMember> storage_;
  std::deque<WeightedPersonYearCost> costs_;
  std::map<std::tuple<std::string, bool, bool, std::string, std::optional<int32_t>,
                      std::optional<int32_t>>,
           const PopulationMember*>
      members_;
};

}  // namespace tolvane::testing
