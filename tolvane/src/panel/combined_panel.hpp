#pragma once
// The panel the run reads: every full-cohort row, then every matched row, each stored once.
// The matched panel is the tail of it, so the matched rows are not held twice.
#include <cstdint>
#include <span>
#include <vector>

#include "brindel/src/lasting_ref.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/inputs/follow_up_dates.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

class CombinedPanel {
 public:
  // The rows point into both populations and the cost entries, which must outlive the panel;
  // they are made side by side on `pool`.
  CombinedPanel(brindel::LastingRef<std::vector<PopulationMember>> full_population,
                brindel::LastingRef<std::vector<PopulationMember>> matched_population,
                const std::vector<int32_t>& analysis_years, int32_t follow_up_years,
                const FollowUpMap& follow_up, brindel::LastingRef<WeightedCostMap> costs,
                brindel::WorkerPool& pool);

  // Full-cohort rows first, then the matched rows, each part in its population's order.
  const std::vector<PanelRow>& rows() const { return rows_; }
  // The matched population's rows.
  std::span<const PanelRow> matched_rows() const {
    return std::span<const PanelRow>(rows_).subspan(matched_begin_);
  }

 private:
  std::vector<PanelRow> rows_;
  size_t matched_begin_ = 0;
};

}  // namespace tolvane
