#pragma once
// A 24-row panel where cases cost more, with zero costs on both sides, years since index
// 0 to 3 and both sexes; its model estimates were computed independently in R.
#include <vector>

#include "tests/panel/panel_fixture.hpp"

namespace tolvane::testing {

inline std::vector<RowParams> small_panel_params() {
  struct Raw {
    bool is_case;
    int ysi;
    bool male;
    double cost;
  };
  const Raw raw[] = {
      {true, 0, true, 1200},  {true, 1, true, 0},    {true, 2, true, 1850},  {true, 0, false, 950},
      {true, 1, false, 1400}, {true, 2, false, 0},   {true, 3, true, 2600},  {true, 3, false, 1720},
      {true, 0, true, 0},     {true, 1, true, 2100}, {true, 2, false, 1330}, {true, 3, true, 3050},
      {false, 0, true, 300},  {false, 1, true, 0},   {false, 2, true, 520},  {false, 0, false, 0},
      {false, 1, false, 410}, {false, 2, false, 0},  {false, 3, true, 760},  {false, 3, false, 0},
      {false, 0, true, 250},  {false, 1, true, 0},   {false, 2, false, 380}, {false, 3, true, 900},
  };
  std::vector<RowParams> params;
  int pair = 0;
  for (const Raw& r : raw) {
    params.push_back({.unit = "P" + std::to_string(pair++ % 12) + "-001",
                      .is_case = r.is_case,
                      .sex = r.male ? "male" : "female",
                      .year = 2010 + r.ysi,
                      .index_year = 2010,
                      .total = r.cost});
  }
  return params;
}

}  // namespace tolvane::testing
