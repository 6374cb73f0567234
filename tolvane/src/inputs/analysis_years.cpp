/*
 * Narrows the person-year cost map to an analysis window. It takes the map's distinct years, sorts
 * them and drops those outside the optional bounds. Only then does it remove from the map every
 * entry whose year was dropped.
 */
#include "tolvane/src/inputs/analysis_years.hpp"

#include <algorithm>

namespace tolvane {

std::vector<int32_t> entry_years(const WeightedCostMap& person_year_costs) {
  return person_year_costs.years();
}

void keep_years_from_min(std::vector<int32_t>& years, int32_t min_year) {
  std::erase_if(years, [&](int32_t y) { return y < min_year; });
}

void keep_years_to_max(std::vector<int32_t>& years, int32_t max_year) {
  std::erase_if(years, [&](int32_t y) { return y > max_year; });
}

void restrict_to_analysis_years(WeightedCostMap& person_year_costs,
                                std::span<const int32_t> analysis_years) {
  person_year_costs.retain_years([&](int32_t year) {
    return std::ranges::find(analysis_years, year) != analysis_years.end();
  });
}

Result<std::vector<int32_t>> apply_analysis_year_window(WeightedCostMap& person_year_costs,
                                                        const RunConfig& config) {
  std::vector<int32_t> years = entry_years(person_year_costs);
  // entry_years gives first-seen order, so the sort is what makes the returned window ascending.
  std::ranges::sort(years);
  if (config.min_year) keep_years_from_min(years, *config.min_year);
  if (config.max_year) keep_years_to_max(years, *config.max_year);
  // This is checked before restricting, so a window with no years fails with the map still whole.
  // For example, years {2010, 2012} with min_year 2013 leave none.
  if (years.empty()) {
    return fail(InvalidArgument{"No valid years remain after --min-year/--max-year filtering"});
  }
  restrict_to_analysis_years(person_year_costs, years);
  return years;
}

}  // namespace tolvane
