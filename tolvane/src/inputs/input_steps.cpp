/*
 * Runs the input steps of a run. Cohort persons come from base rows and SCD results streamed into
 * one CohortJoin. The five cost inputs are loaded into one person-year map, which is then
 * weighted. Follow-up dates are loaded with an optional cohort_analysis path.
 */
#include "tolvane/src/inputs/input_steps.hpp"

#include <string_view>

#include "mirrock/src/cohort_base_arrow.hpp"
#include "mirrock/src/matching_flow.hpp"
#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"
#include "tolvane/src/inputs/cohort_join.hpp"
#include "tolvane/src/inputs/cost_loaders.hpp"
#include "tolvane/src/inputs/cost_weights.hpp"
#include "tolvane/src/inputs/follow_up.hpp"
#include "tolvane/src/inputs/input_files.hpp"
#include "tolvane/src/inputs/primary_care_usage.hpp"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// A required input read nothing: its own message, or the columns of another kind it names.
PipelineError unusable_input_error(const mirrock::UnusableInput& failure, std::string_view missing,
                                   const fs::path& path) {
  // When the failure names columns of another kind, those columns give the error; otherwise the
  // message is the prefix followed by the path, e.g. "Missing cohort base in " and then the shown
  // cohort base path.
  if (!failure.columns.empty()) return other_kind_error(path, failure.columns);
  return MissingInput{std::string(missing) + display_path(path)};
}

}  // namespace

// The two paths are used only in error messages; the rows themselves are found through
// `input_dir`.
Result<std::vector<CohortPerson>> read_cohort_persons(const fs::path& input_dir,
                                                      const fs::path& cohort_base_path,
                                                      const fs::path& scd_results_path) {
  // Streamed into the join: the full row lists of a national cohort are never held.
  CohortJoin join;
  // The row count the reader reports is passed to join.expect.
  const auto base_read = mirrock::visit_cohort_base(
      input_dir, [&](const auto& row) { join.add_base_row(row); },
      [&](size_t rows) { join.expect(rows); });
  if (!base_read) {
    return fail(
        unusable_input_error(base_read.error(), "Missing cohort base in ", cohort_base_path));
  }
  // SCD results are read only once the base rows have been read.
  const auto scd_read =
      mirrock::visit_scd_results(input_dir, [&](const auto& r) { join.add_scd_result(r); });
  if (!scd_read) {
    return fail(
        unusable_input_error(scd_read.error(), "Missing scd results in ", scd_results_path));
  }
  // finish consumes the join, so it cannot be used after this call.
  return std::move(join).finish();
}

Result<WeightedCostMap> load_person_year_costs(const RunConfig& config, brindel::WorkerPool& pool) {
  using Loader = Status (*)(const OptionalPath&, PersonYearCostMap&);
  // Each loader in this table runs in turn against the same map, and rows with the same key add up
  // across files.
  const std::pair<std::string_view, Loader> loaders[] = {
      {input_files::kLprCost, &load_lpr_cost_placeholder},
      {input_files::kLmdbUsage, &load_lmdb_usage},
      {input_files::kLmdbCost, &load_lmdb_cost_placeholder},
      {input_files::kPrimaryCare, &load_primary_care_usage},
      {input_files::kHospitalDrugsUsage, &load_hospital_drugs_usage},
  };
  PersonYearCostMap person_year_costs;
  for (const auto& [file_name, load] : loaders) {
    auto status = load_optional_input(config.input_dir, file_name, [&](const OptionalPath& path) {
      return load(path, person_year_costs);
    });
    // The first failing loader ends the step, and the partly filled map is dropped.
    if (!status) return fail(status.error());
  }
  // This holds when no loader added any entry, for example when none of the five files is in the
  // folder.
  if (person_year_costs.empty()) {
    return fail(
        MissingInput{"No component person-year rows found from LPR/LMDB/primary/hospital inputs"});
  }
  // The map is moved into the weighting, so its storage is given up as entries are converted.
  return apply_cost_weights(std::move(person_year_costs), config, pool);
}

Result<FollowUpMap> load_follow_up_inputs(const fs::path& input_dir) {
  // When cohort_analysis.arrow is absent, load_follow_up gets an empty path and still reads the
  // two person tables.
  return load_optional_input(
      input_dir, input_files::kCohortAnalysis,
      [&](const OptionalPath& path) { return load_follow_up(input_dir, path); });
}

}  // namespace tolvane
