#include "tolvane/src/pipeline/run_pipeline.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/analysis_years.hpp"
#include "tolvane/src/inputs/cohort_join.hpp"
#include "tolvane/src/inputs/drug_usage_inputs.hpp"
#include "tolvane/src/inputs/input_files.hpp"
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
#include "tolvane/src/pipeline/run_folders.hpp"
#include "tolvane/src/protocol/expanded_age.hpp"
#include "tolvane/src/protocol/primary_outcomes.hpp"
#include "tolvane/src/protocol/protocol_models.hpp"
#include "tolvane/src/protocol/robustness.hpp"
#include "tolvane/src/tables/descriptive_ageband.hpp"
#include "tolvane/src/tables/descriptive_annual.hpp"
#include "tolvane/src/tables/descriptive_component.hpp"
#include "tolvane/src/tables/descriptive_gap.hpp"
#include "tolvane/src/tables/lmdb_atc_tables.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Tells the observer where each stage starts and ends. The stage in progress ends when the
// next one starts, at finish(), or when the run returns early.
class StageEvents {
 public:
  explicit StageEvents(const StepObserver& observer) : observer_(observer) {}
  StageEvents(const StageEvents&) = delete;
  StageEvents& operator=(const StageEvents&) = delete;
  // Not while an exception passes: the observer may allocate, and a throw out of a
  // destructor then would end the process.
  ~StageEvents() {
    if (std::uncaught_exceptions() == 0) finish();
  }

  void start(std::string_view stage) {
    finish();
    current_ = stage;
    if (observer_) observer_(stage, StepEvent::Start);
  }

  void finish() {
    if (current_.empty()) return;
    if (observer_) observer_(current_, StepEvent::End);
    current_ = {};
  }

 private:
  const StepObserver& observer_;
  std::string_view current_;
};

// The CSV file, then the JSON file; an I/O error of either ends the run as Io.
template <class Row>
Status write_pair(const brindel::OpenFolder& out, const std::vector<Row>& rows,
                  std::string_view stem) {
  if (auto csv = write_table_csv(rows, table_path(out, stem, ".csv")); !csv) {
    return fail(csv.error());
  }
  if (auto json = write_table_json(rows, table_path(out, stem, ".json")); !json) {
    return fail(json.error());
  }
  return {};
}

template <class Row>
Status write_outputs(const brindel::OpenFolder& folder, const std::vector<Row>& rows,
                     std::string_view stem) {
  return write_table_outputs(rows, table_path(folder, stem, ".csv"),
                             table_path(folder, stem, ".json"));
}

struct RequiredInputs {
  fs::path cohort_base;
  fs::path scd_results;
};

Result<fs::path> resolve_required(const RunConfig& config, std::string_view file_name) {
  auto found = resolve_input(config.input_dir, file_name, InputMode::Required);
  if (!found) return fail(std::move(found.error()));
  return std::move(**found);  // a required input that resolves always has a path
}

// The two required inputs must exist ("Tried: {}" otherwise).
Result<RequiredInputs> resolve_required_inputs(const RunConfig& config) {
  auto cohort_base = resolve_required(config, input_files::kCohortBase);
  if (!cohort_base) return fail(std::move(cohort_base.error()));
  auto scd_results = resolve_required(config, input_files::kScdResults);
  if (!scd_results) return fail(std::move(scd_results.error()));
  return RequiredInputs{std::move(*cohort_base), std::move(*scd_results)};
}

// The seven descriptive tables, all built before any is written, then the matching tables.
// The first of them replaces the first output in the folder: an earlier run's summary and
// disclosure report, which would vouch for these tables, go just before it.
// The tables only read the panel, so they are built side by side: the annual table on this
// thread, the follow-up and sex tables one after the other in a second set of buffers (a set
// per table would cost hundreds of megabytes each on a national panel), the age-band table
// and the component sums beside them; the tables from the annual one come last.
Status write_descriptive_and_matching_tables(const brindel::OpenFolder& out,
                                             std::span<const PanelRow> panel,
                                             const MatchingFlowOutput& matching,
                                             brindel::WorkerPool& pool) {
  const DescriptivePanel descriptive(panel, pool);
  std::vector<DescriptiveAnnualRow> followup_annual;
  std::vector<DescriptiveAnnualSexRow> annual_sex;
  std::vector<DescriptiveAgeBandRow> ageband;
  ComponentSums component_sums;
  CellBuffers own_buffers;
  CellBuffers second_buffers;
  brindel::TaskGroup side(pool);
  side.add([&] {
    followup_annual = build_followup_annual_by_scd(descriptive, second_buffers);
    annual_sex = build_annual_sex_by_scd(descriptive, second_buffers);
  });
  side.add([&] { ageband = build_ageband_by_scd(descriptive); });
  side.add([&] { component_sums = sum_components(panel); });
  const auto annual = build_annual_by_scd(descriptive, own_buffers);
  side.wait();
  const auto component = build_component_rows(component_sums, annual);
  const auto gap = build_gap_by_scd(annual);
  const auto component_gap = build_component_gap_by_scd(component);
  Status status = remove_earlier_records(out);
  if (status) status = write_pair(out, annual, "descriptive_annual_by_scd");
  if (status) status = write_pair(out, component, "descriptive_component_by_scd");
  if (status) status = write_pair(out, ageband, "descriptive_ageband_by_scd");
  if (status) status = write_pair(out, gap, "descriptive_gap_by_scd");
  if (status) status = write_pair(out, annual_sex, "descriptive_annual_sex_by_scd");
  if (status) status = write_pair(out, component_gap, "descriptive_component_gap_by_scd");
  if (status) status = write_pair(out, followup_annual, "descriptive_followup_annual_by_scd");
  if (status) status = write_pair(out, annual, "descriptive_proxy_annual_by_scd");
  if (status) status = write_matching_tables(out, matching);
  return status;
}

Status write_model_tables(const brindel::OpenFolder& out, const ProtocolModelTables& models) {
  Status status = write_outputs(out, models.annual, "protocol_two_part_annual_models");
  if (status) {
    status = write_outputs(out, models.cumulative, "protocol_two_part_cumulative_models");
  }
  if (status) {
    status = write_outputs(out, models.component, "protocol_two_part_component_models");
  }
  return status;
}

// Robustness, the expanded-age comparison and the cost-weight metadata, each written at once.
Status run_sensitivity_analyses(const RunConfig& config, const brindel::OpenFolder& out,
                                const std::vector<CohortPerson>& persons,
                                const WeightedCostMap& person_year_costs,
                                std::span<const PanelRow> matched_panel,
                                const FollowUpMap& follow_up,
                                const std::vector<int32_t>& analysis_years,
                                brindel::WorkerPool& pool) {
  // Both analyses re-run the matching over the same persons: one subject list serves them
  // (a second would cost hundreds of megabytes on a national cohort), its event dates moved
  // to the expanded age limit once the robustness re-runs are done with it.
  MatchingSubjects subjects(persons, config, config.primary_max_age_dx, pool);
  const auto robustness =
      run_robustness_analyses(subjects, person_year_costs, matched_panel, config, pool);
  if (auto s = write_outputs(out, robustness, "protocol_robustness_results"); !s) return s;
  subjects.set_max_age(persons, config, config.expanded_max_age_dx);
  const auto expanded = run_expanded_age_analysis(persons, subjects, follow_up, analysis_years,
                                                  person_year_costs, config, pool);
  if (auto s = write_outputs(out, expanded, "protocol_expanded_age_0_17_results"); !s) return s;
  return write_outputs(out, build_placeholder_metadata(config),
                       "protocol_cost_placeholder_metadata");
}

// The drug-usage tables as loaded, in the order they are written; loading stops at the
// first input that fails, whose error the later ones would never be reached past.
struct DrugTables {
  Result<std::vector<HospitalDrugProductRow>> products;
  Result<std::vector<HospitalDrugAtcRow>> atc;
  Status lmdb_loaded;
  // Present when the LMDB ATC input gave records.
  std::optional<LmdbAtcLevel1Tables> lmdb;
};

DrugTables load_drug_tables(const RunConfig& config, const std::vector<CohortPerson>& persons,
                            const std::vector<int32_t>& analysis_years) {
  DrugTables tables{load_optional_input(config.input_dir, input_files::kHospitalDrugProducts,
                                        load_hospital_drug_products),
                    std::vector<HospitalDrugAtcRow>{}, Status{}, std::nullopt};
  if (!tables.products) return tables;
  tables.atc =
      load_optional_input(config.input_dir, input_files::kHospitalDrugAtc, load_hospital_drug_atc);
  if (!tables.atc) return tables;
  LmdbAtcCells cells(persons, analysis_years);
  tables.lmdb_loaded = load_optional_input(
      config.input_dir, input_files::kLmdbAtcLevel1, [&](const std::optional<fs::path>& path) {
        return load_lmdb_atc_level1(path,
                                    [&](const LmdbAtcLevel1Record& record) { cells.add(record); });
      });
  if (tables.lmdb_loaded && cells.records() > 0) {
    tables.lmdb = build_lmdb_atc_level1_tables(cells, config.top_n_atc);
  }
  return tables;
}

// The drug-usage tables, each written only when its input gave rows; an input that failed
// ends the run where its table would have been written.
Status write_drug_tables(const brindel::OpenFolder& out, DrugTables& tables) {
  if (!tables.products) return fail(std::move(tables.products.error()));
  if (!tables.products->empty()) {
    if (auto s = write_outputs(out, *tables.products, "descriptive_hospital_drug_products"); !s) {
      return s;
    }
  }
  if (!tables.atc) return fail(std::move(tables.atc.error()));
  if (!tables.atc->empty()) {
    if (auto s = write_outputs(out, *tables.atc, "descriptive_hospital_drug_atc"); !s) return s;
  }
  if (!tables.lmdb_loaded) return tables.lmdb_loaded;
  if (!tables.lmdb) return {};
  if (auto s = write_outputs(out, tables.lmdb->by_scd, "descriptive_lmdb_atc_level1_by_scd"); !s) {
    return s;
  }
  return write_outputs(out, tables.lmdb->top_latest_year,
                       "descriptive_lmdb_atc_level1_top_latest_year");
}

// The disclosure check over the output folder, its report into both folders; no report when
// the check is switched off.
Result<std::vector<DisclosureReportRow>> check_disclosure(const RunConfig& config,
                                                          const RunFolders& folders) {
  const brindel::OpenFolder* safe_export = folders.safe_export();
  if (safe_export == nullptr) return std::vector<DisclosureReportRow>{};
  auto report = disclosure_control(folders.output(), *safe_export, config.disclosure_min_cell);
  if (!report) return report;
  if (auto s = write_disclosure_report(*report, folders.output(), *safe_export); !s) {
    return fail(std::move(s.error()));
  }
  return report;
}

// Each stage's results are const locals from the moment they exist: later stages hold
// pointers into the persons, the cost entries, the pairs and the populations, and const
// keeps anything from growing, shrinking or replacing them underneath. Locals are destroyed
// in reverse order, so whatever points into a result goes before it.
Status run_stages(const RunConfig& config, unsigned workers, const StepObserver& observer) {
  brindel::WorkerPool pool(workers);
  StageEvents stage(observer);
  stage.start("folders");
  OutputChangeObserver output_changes;
  if (observer) {
    output_changes = [&observer](const fs::path& name) {
      observer(name.native(), StepEvent::OutputChange);
    };
  }
  auto folders = RunFolders::open(config, output_changes);
  if (!folders) return fail(std::move(folders.error()));

  stage.start("required inputs");
  auto required = resolve_required_inputs(config);
  if (!required) return fail(std::move(required.error()));

  stage.start("cohort");
  auto read = read_cohort_persons(config.input_dir, required->cohort_base, required->scd_results);
  if (!read) return fail(std::move(read.error()));
  const std::vector<CohortPerson> persons = std::move(*read);

  stage.start("cost map");
  auto loading = load_person_year_costs(config, pool);
  if (!loading) return fail(std::move(loading.error()));
  if (auto status = check_drug_inputs(config.input_dir); !status) return status;

  stage.start("year window");
  auto window = apply_analysis_year_window(*loading, config);
  if (!window) return fail(std::move(window.error()));
  const std::vector<int32_t> analysis_years = std::move(*window);
  const WeightedCostMap person_year_costs = std::move(*loading);

  stage.start("matching");
  const uint64_t eligible_cases =
      select_eligible_cases(persons, config, config.primary_max_age_dx).size();
  const MatchingFlowOutput matching =
      run_matching_flow(persons, config, config.primary_max_age_dx, pool);

  stage.start("panel");
  auto follow_up_read = load_follow_up_inputs(config.input_dir);
  if (!follow_up_read) return fail(std::move(follow_up_read.error()));
  const FollowUpMap follow_up = std::move(*follow_up_read);
  const std::vector<PopulationMember> full_population = build_full_population(persons, config);
  const std::vector<PopulationMember> matched_population =
      build_matched_population(persons, matching.pairs);
  const CombinedPanel panel(full_population, matched_population, analysis_years,
                            config.follow_up_years, follow_up, person_year_costs, pool);

  stage.start("descriptive tables");
  const brindel::OpenFolder& out = folders->output();
  if (auto status = write_descriptive_and_matching_tables(out, panel.rows(), matching, pool);
      !status) {
    return status;
  }

  stage.start("protocol models");
  const std::vector<ProtocolPrimaryOutcomeRow> primary_rows =
      compute_primary_outcomes(panel.rows(), config);
  if (auto status = write_outputs(out, primary_rows, "protocol_primary_outcomes"); !status) {
    return status;
  }
  const ProtocolModelTables models = run_protocol_models(panel.matched_rows(), config, pool);
  if (auto status = write_model_tables(out, models); !status) return status;

  stage.start("robustness and expanded age");
  // The drug tables read only their inputs, the persons and the analysis years: loaded
  // beside the analyses, written after them.
  brindel::OrderedTasks<DrugTables> drug_tables(pool);
  drug_tables.add([&] { return load_drug_tables(config, persons, analysis_years); });
  if (auto status = run_sensitivity_analyses(config, out, persons, person_year_costs,
                                             panel.matched_rows(), follow_up, analysis_years, pool);
      !status) {
    return status;
  }

  stage.start("drug tables");
  DrugTables drugs = drug_tables.take();
  if (auto status = write_drug_tables(out, drugs); !status) return status;

  stage.start("disclosure");
  auto disclosure_rows = check_disclosure(config, *folders);
  if (!disclosure_rows) return fail(std::move(disclosure_rows.error()));

  stage.start("summary");
  Status status = write_analysis_summary(
      out.file(kSummaryFileName),
      SummaryInputs{config, persons.size(), eligible_cases, matching, panel.rows(), primary_rows,
                    models.annual, models.cumulative, *disclosure_rows});
  // Before the results are freed, which the run's last stage should not be charged with.
  stage.finish();
  return status;
}

}  // namespace

Status run_steps(const RunConfig& config, unsigned workers, const StepObserver& observer) {
  // An allocation that fails anywhere in the run, on this thread or in a task on the pool
  // (whose exception take() rethrows here), ends the run as the system's out-of-memory
  // error. The run's results are freed by the time it is caught, so the error has room.
  try {
    return run_stages(config, workers, observer);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a size no container can hold: no memory for it either
  }
  return fail(brindel::IoError::from_errno(ENOMEM));
}

Result<RunOutcome> run_pipeline(std::span<const std::string> args) {
  auto parsed = parse_args(args);
  if (!parsed) return fail(std::move(parsed.error()));
  if (std::holds_alternative<HelpRequested>(*parsed)) return HelpRequested{};
  const RunConfig& config = std::get<RunConfig>(*parsed);
  if (auto status = run_steps(config, brindel::worker_count_from_affinity()); !status)
    return fail(std::move(status.error()));
  return RunCompleted{config.output_dir};
}

std::string closing_line(const fs::path& output_dir) {
  return "Done. Outputs written to " + display_path(output_dir) + "\n";
}

}  // namespace tolvane
