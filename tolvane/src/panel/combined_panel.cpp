/*
 * Fills one vector with the full population's panel rows, then the matched population's. The
 * boundary between the two parts is kept so the matched rows can be served as a tail span without
 * a copy.
 */
#include "tolvane/src/panel/combined_panel.hpp"

#include "tolvane/src/panel/panel_builder.hpp"

namespace tolvane {

CombinedPanel::CombinedPanel(brindel::LastingRef<std::vector<PopulationMember>> full_population,
                             brindel::LastingRef<std::vector<PopulationMember>> matched_population,
                             const std::vector<int32_t>& analysis_years, int32_t follow_up_years,
                             const FollowUpMap& follow_up,
                             brindel::LastingRef<WeightedCostMap> costs,
                             brindel::WorkerPool& pool) {
  // One reservation for both parts, so the full rows are not copied when the matched follow.
  rows_.reserve(panel_reservation(full_population->size() + matched_population->size(),
                                  analysis_years, follow_up_years));
  append_panel_rows(full_population, analysis_years, follow_up_years, follow_up, costs, rows_,
                    pool);
  // Recorded between the two appends, so the matched span starts just after the last full-cohort
  // row. It is 0 when the full population yields no rows.
  matched_begin_ = rows_.size();
  append_panel_rows(matched_population, analysis_years, follow_up_years, follow_up, costs, rows_,
                    pool);
}

}  // namespace tolvane
