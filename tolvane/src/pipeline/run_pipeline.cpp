#include "tolvane/src/pipeline/run_pipeline.hpp"

#include <optional>
#include <system_error>

#include <vector>

#include "brindel/src/io_error.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/analysis_years.hpp"
#include "tolvane/src/inputs/cohort_join.hpp"
#include "tolvane/src/inputs/input_steps.hpp"
#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/matching/matching_tables.hpp"
#include "tolvane/src/output/disclosure_control.hpp"
#include "tolvane/src/output/placeholder_metadata.hpp"
#include "tolvane/src/output/table_writer.hpp"
#include "tolvane/src/panel/combined_panel.hpp"
#include "tolvane/src/panel/panel_builder.hpp"
#include "tolvane/src/panel/populations.hpp"
#include "tolvane/src/pipeline/analysis_summary.hpp"
#include "tolvane/src/protocol/expanded_age.hpp"
#include "tolvane/src/protocol/primary_outcomes.hpp"
#include "tolvane/src/protocol/protocol_models.hpp"
#include "tolvane/src/protocol/robustness.hpp"
#include "tolvane/src/tables/descriptive_ageband.hpp"
#include "tolvane/src/tables/descriptive_annual.hpp"
#include "tolvane/src/tables/descriptive_component.hpp"
#include "tolvane/src/tables/descriptive_gap.hpp"
#include "tolvane/src/tables/drug_usage_inputs.hpp"
#include "tolvane/src/tables/lmdb_atc_tables.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Everything the run owns, in the order of creation. Each step adds the values it
// produces here and reads the earlier ones.
struct RunState {
  RunState(const RunConfig& run_config, brindel::WorkerPool& workers)
      : config(run_config), pool(workers) {}

  const RunConfig& config;
  brindel::WorkerPool& pool;
  fs::path cohort_base_path;
  fs::path scd_results_path;
  std::vector<CohortPerson> persons;
  PersonYearCostMap person_year_costs;
  std::vector<int32_t> analysis_years;
  uint64_t eligible_cases = 0;
  MatchingFlowOutput matching;
  FollowUpMap follow_up;
  std::vector<PopulationMember> full_population;
  std::vector<PopulationMember> matched_population;
  std::vector<PanelRow> matched_panel;
  std::vector<PanelRow> combined_panel;
  std::vector<ProtocolPrimaryOutcomeRow> primary_rows;
  ProtocolModelTables models;
  std::vector<DisclosureReportRow> disclosure_rows;
};

// The CSV file, then the JSON file; an I/O error of either ends the run as Io.
template <class Row>
Status write_pair(const RunState& state, const std::vector<Row>& rows, std::string_view stem) {
  if (auto csv = write_table_csv(rows, table_path(state.config.output_dir, stem, ".csv")); !csv) {
    return fail(csv.error());
  }
  if (auto json = write_table_json(rows, table_path(state.config.output_dir, stem, ".json"));
      !json) {
    return fail(json.error());
  }
  return {};
}

template <class Row>
Status write_outputs(const fs::path& folder, const std::vector<Row>& rows, std::string_view stem) {
  return write_table_outputs(rows, table_path(folder, stem, ".csv"),
                             table_path(folder, stem, ".json"));
}

// One folder: equal once absolute and lexically normal, or, where both exist, the same
// entry on disk (a link to the folder included).
bool same_folder(const fs::path& a, const fs::path& b) {
  const auto normal = [](const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::absolute(path, ec).lexically_normal();
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();  // "o/"
    return out;
  };
  if (normal(a) == normal(b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// The masked copies would replace the tables they are made from, so a safe-export folder
// that is the output folder is refused before anything is written.
Status check_safe_export_dir(RunState& state) {
  if (state.config.run_disclosure_check &&
      same_folder(state.config.output_dir, state.config.safe_export_dir)) {
    return fail(InvalidArgument{"--safe-export-dir must not be the output folder"});
  }
  return {};
}

// Step 2: the output folder with its missing parents, before any input is looked at.
Status create_output_dir(RunState& state) {
  std::error_code ec;
  fs::create_directories(state.config.output_dir, ec);
  if (ec) return fail(brindel::IoError::from_errno(ec.value()));
  return {};
}

Result<fs::path> resolve_required(const RunState& state, std::string_view file_name) {
  auto found = resolve_input(state.config.input_dir, file_name, InputMode::Required);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(**found);  // a required input that resolves always has a path
}

// Steps 3 and 4: the two required inputs must exist ("Tried: {}" otherwise).
Status resolve_required_inputs(RunState& state) {
  auto cohort_base = resolve_required(state, "cohort_base.arrow");
  if (!cohort_base) return std::unexpected(std::move(cohort_base.error()));
  state.cohort_base_path = std::move(*cohort_base);
  auto scd_results = resolve_required(state, "scd_results.arrow");
  if (!scd_results) return std::unexpected(std::move(scd_results.error()));
  state.scd_results_path = std::move(*scd_results);
  return {};
}

// Steps 5 to 7: the cohort persons from the cohort base and the SCD results.
Status read_cohort(RunState& state) {
  auto persons =
      read_cohort_persons(state.config.input_dir, state.cohort_base_path, state.scd_results_path);
  if (!persons) return std::unexpected(std::move(persons.error()));
  state.persons = std::move(*persons);
  return {};
}

// Steps 8 to 10: the five cost inputs, the weights, and the check that anything loaded.
Status load_costs(RunState& state) {
  return load_person_year_costs(state.config, state.person_year_costs);
}

// Step 11: the analysis years, and the map cut down to them.
Status apply_year_window(RunState& state) {
  auto years = apply_analysis_year_window(state.person_year_costs, state.config);
  if (!years) return std::unexpected(std::move(years.error()));
  state.analysis_years = std::move(*years);
  return {};
}

// Steps 12 and 13: the eligible-case count for the summary and the primary matching.
Status match_cases(RunState& state) {
  const int32_t max_age = state.config.primary_max_age_dx;
  state.eligible_cases = select_eligible_cases(state.persons, state.config, max_age).size();
  state.matching = run_matching_flow(state.persons, state.config, max_age);
  return {};
}

// Steps 14 to 17: follow-up dates, both populations, their panels and the combined panel.
Status build_panels(RunState& state) {
  auto follow_up = load_follow_up_inputs(state.config.input_dir);
  if (!follow_up) return std::unexpected(std::move(follow_up.error()));
  state.follow_up = std::move(*follow_up);
  state.full_population = build_full_population(state.persons, state.config);
  state.matched_population = build_matched_population(state.persons, state.matching.pairs);
  const auto panel_of = [&](const std::vector<PopulationMember>& members) {
    return build_panel_rows(members, state.analysis_years, state.config.follow_up_years,
                            state.follow_up, state.person_year_costs);
  };
  std::vector<PanelRow> full_panel = panel_of(state.full_population);
  state.matched_panel = panel_of(state.matched_population);
  state.combined_panel = build_combined_panel(std::move(full_panel), state.matched_panel);
  return {};
}

// Steps 18 and 19: the seven descriptive tables, all built before any is written, then
// tables 1 to 11.
Status write_descriptive_and_matching_tables(RunState& state) {
  const std::vector<PanelRow>& panel = state.combined_panel;
  const auto annual = build_annual_by_scd(panel);
  const auto followup_annual = build_followup_annual_by_scd(panel);
  const auto component = build_component_by_scd(panel, annual);
  const auto ageband = build_ageband_by_scd(panel);
  const auto annual_sex = build_annual_sex_by_scd(panel);
  const auto gap = build_gap_by_scd(annual);
  const auto component_gap = build_component_gap_by_scd(component);
  Status status = write_pair(state, annual, "descriptive_annual_by_scd");
  if (status) status = write_pair(state, component, "descriptive_component_by_scd");
  if (status) status = write_pair(state, ageband, "descriptive_ageband_by_scd");
  if (status) status = write_pair(state, gap, "descriptive_gap_by_scd");
  if (status) status = write_pair(state, annual_sex, "descriptive_annual_sex_by_scd");
  if (status) status = write_pair(state, component_gap, "descriptive_component_gap_by_scd");
  if (status) status = write_pair(state, followup_annual, "descriptive_followup_annual_by_scd");
  if (status) status = write_pair(state, annual, "descriptive_proxy_annual_by_scd");
  if (status) status = write_matching_tables(state.config.output_dir, state.matching);
  return status;
}

// Steps 20 and 21: the primary outcomes and the protocol models, each written at once.
Status run_protocol(RunState& state) {
  const fs::path& out = state.config.output_dir;
  state.primary_rows = compute_primary_outcomes(state.combined_panel, state.config);
  if (auto s = write_outputs(out, state.primary_rows, "protocol_primary_outcomes"); !s) return s;
  state.models = run_protocol_models(state.matched_panel, state.config, state.pool);
  Status status = write_outputs(out, state.models.annual, "protocol_two_part_annual_models");
  if (status) {
    status = write_outputs(out, state.models.cumulative, "protocol_two_part_cumulative_models");
  }
  if (status) {
    status = write_outputs(out, state.models.component, "protocol_two_part_component_models");
  }
  return status;
}

// Steps 22 to 24: robustness, the expanded-age comparison and the cost-weight metadata.
Status run_sensitivity_analyses(RunState& state) {
  const fs::path& out = state.config.output_dir;
  const auto robustness = run_robustness_analyses(state.persons, state.person_year_costs,
                                                  state.matched_panel, state.config);
  if (auto s = write_outputs(out, robustness, "protocol_robustness_results"); !s) return s;
  const auto expanded = run_expanded_age_analysis(
      state.persons, state.follow_up, state.analysis_years, state.person_year_costs, state.config);
  if (auto s = write_outputs(out, expanded, "protocol_expanded_age_0_17_results"); !s) return s;
  return write_outputs(out, build_placeholder_metadata(state.config),
                       "protocol_cost_placeholder_metadata");
}

std::optional<fs::path> optional_input(const RunState& state, std::string_view file_name) {
  // An optional input never fails to resolve.
  return *resolve_input(state.config.input_dir, file_name, InputMode::Optional);
}

// Step 25: the drug-usage tables, each written only when its input gave rows.
Status write_drug_tables(RunState& state) {
  const fs::path& out = state.config.output_dir;
  auto products =
      load_hospital_drug_products(optional_input(state, "hospital_drug_products.arrow"));
  if (!products) return std::unexpected(std::move(products.error()));
  if (!products->empty()) {
    if (auto s = write_outputs(out, *products, "descriptive_hospital_drug_products"); !s) return s;
  }
  auto atc = load_hospital_drug_atc(optional_input(state, "hospital_drug_atc.arrow"));
  if (!atc) return std::unexpected(std::move(atc.error()));
  if (!atc->empty()) {
    if (auto s = write_outputs(out, *atc, "descriptive_hospital_drug_atc"); !s) return s;
  }
  LmdbAtcCells cells(state.persons, state.analysis_years);
  auto loaded = load_lmdb_atc_level1(optional_input(state, "lmdb_atc_level1.arrow"),
                                     [&](const LmdbAtcLevel1Record& record) { cells.add(record); });
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (cells.records() == 0) return {};
  const auto tables = build_lmdb_atc_level1_tables(cells, state.config.top_n_atc);
  if (auto s = write_outputs(out, tables.by_scd, "descriptive_lmdb_atc_level1_by_scd"); !s) {
    return s;
  }
  return write_outputs(out, tables.top_latest_year, "descriptive_lmdb_atc_level1_top_latest_year");
}

// Step 26: the disclosure check over the output folder, its report into both folders.
Status check_disclosure(RunState& state) {
  if (!state.config.run_disclosure_check) return {};
  auto report = disclosure_control(state.config.output_dir, state.config.safe_export_dir,
                                   state.config.disclosure_min_cell);
  if (!report) return std::unexpected(std::move(report.error()));
  state.disclosure_rows = std::move(*report);
  return write_disclosure_report(state.disclosure_rows, state.config.output_dir,
                                 state.config.safe_export_dir);
}

// Step 27: the Markdown summary, written last.
Status write_summary(RunState& state) {
  return write_analysis_summary(
      state.config.output_dir / "protocol_analysis_summary.md",
      SummaryInputs{state.config, state.persons.size(), state.eligible_cases, state.matching,
                    state.combined_panel, state.primary_rows, state.models.annual,
                    state.models.cumulative, state.disclosure_rows});
}

}  // namespace

Status run_steps(const RunConfig& config, unsigned workers, const StepObserver& observer) {
  using Step = Status (*)(RunState&);
  struct NamedStep {
    std::string_view name;
    Step run;
  };
  constexpr NamedStep kSteps[] = {
      {"safe-export folder", check_safe_export_dir},
      {"output folder", create_output_dir},                           // 2
      {"required inputs", resolve_required_inputs},                   // 3-4
      {"cohort", read_cohort},                                        // 5-7
      {"cost map", load_costs},                                       // 8-10
      {"year window", apply_year_window},                             // 11
      {"matching", match_cases},                                      // 12-13
      {"panel", build_panels},                                        // 14-17
      {"descriptive tables", write_descriptive_and_matching_tables},  // 18-19
      {"protocol models", run_protocol},                              // 20-21
      {"robustness and expanded age", run_sensitivity_analyses},      // 22-24
      {"drug tables", write_drug_tables},                             // 25
      {"disclosure", check_disclosure},                               // 26
      {"summary", write_summary},                                     // 27
  };
  brindel::WorkerPool pool(workers);
  RunState state(config, pool);
  for (const NamedStep& step : kSteps) {
    if (observer) observer(step.name, StepEvent::Start);
    auto status = step.run(state);
    if (observer) observer(step.name, StepEvent::End);
    if (!status) return status;
  }
  return {};
}

Result<RunOutcome> run_pipeline(std::span<const std::string> args) {
  auto parsed = parse_args(args);  // step 1
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (std::holds_alternative<HelpRequested>(*parsed)) return HelpRequested{};
  const RunConfig& config = std::get<RunConfig>(*parsed);
  if (auto status = run_steps(config, brindel::worker_count_from_affinity()); !status)
    return std::unexpected(std::move(status.error()));
  return RunCompleted{config.output_dir};
}

std::string closing_line(const fs::path& output_dir) {
  return "Done. Outputs written to " + display_path(output_dir) + "\n";
}

}  // namespace tolvane
