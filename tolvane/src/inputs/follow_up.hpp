#pragma once
// Follow-up end dates per person from censoring, death and emigration sources.
#include <filesystem>
#include <optional>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/inputs/follow_up_dates.hpp"

namespace tolvane {

// Reads cohort_analysis.arrow (when a path is given) and the vnds_person_summary and
// dod_deaths tables of `input_dir` (CSV preferred over JSON). cohort_analysis.arrow wins
// field by field, and its censoring date wins over everything. A person table with rows is
// refused when it lacks person_id or every column it could give a date from, or when a date
// column's values are there and not one reads (see ReadableColumn).
Result<FollowUpMap> load_follow_up(const std::filesystem::path& input_dir,
                                   const std::optional<std::filesystem::path>& cohort_analysis);

}  // namespace tolvane
