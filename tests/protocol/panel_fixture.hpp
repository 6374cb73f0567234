/*
 * Builds PanelRow values for tests from RowParams and keeps everything those rows point to:
 * persons, pair rows, population members and cost entries live in deques inside the fixture. A
 * deque's emplace_back leaves earlier elements in place, so pointers already handed out stay valid
 * while the fixture lives. Each row gets a fresh cost entry, while members are reused: rows whose
 * unit, case flag, matched flag, sex and diagnosis age agree share one member and so one person. A
 * fixture must outlive every row it returns.
 */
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
};

class PanelFixture {
 public:
  PanelRow row(const RowParams& param) {
    PersonYearCost& cost = costs_.emplace_back();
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
  const PopulationMember& member(const RowParams& param) {
    // Year, index year and costs are not in the key, so several years of one unit share a member,
    // while the case and the control of one unit get two.
    auto key = std::tuple(param.unit, param.is_case, param.matched, param.sex, param.dx_age);
    auto found = members_.find(key);
    if (found != members_.end()) return *found->second;
    CohortPerson& person = persons_.emplace_back();
    // For unit "A-001" this gives "A-001-case" or "A-001-control".
    person.person_id = param.unit + (param.is_case ? "-case" : "-control");
    person.sex = param.sex;
    person.age_at_scd = param.dx_age;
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
      // Full units use the bare unit as person id, replacing the suffixed one set above.
      person.person_id = param.unit;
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
