#pragma once
// The input steps of a run: the cohort persons, the cost map with its weights, and the
// follow-up dates, each with the messages a run ends with.
#include <filesystem>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/inputs/follow_up_dates.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane {

// Reads the cohort base and the SCD results of `input_dir` and joins them. The two paths
// are the resolved required inputs, named in "Missing cohort base in {}" and
// "Missing scd results in {}" when a reader gives nothing.
Result<std::vector<CohortPerson>> read_cohort_persons(
    const std::filesystem::path& input_dir, const std::filesystem::path& cohort_base_path,
    const std::filesystem::path& scd_results_path);

// Runs the five cost loaders in their fixed order over the optional inputs of `input_dir`,
// applies the cost weights, and fails with MissingInput when no entry resulted.
Result<WeightedCostMap> load_person_year_costs(const RunConfig& config, brindel::WorkerPool& pool);

// Resolves cohort_analysis.arrow in `input_dir` and loads the follow-up dates.
Result<FollowUpMap> load_follow_up_inputs(const std::filesystem::path& input_dir);

}  // namespace tolvane
