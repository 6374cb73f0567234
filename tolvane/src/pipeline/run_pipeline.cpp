#include "tolvane/src/pipeline/run_pipeline.hpp"

#include <optional>
#include <system_error>

#include "brindel/src/io_error.hpp"
#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/core/input_resolution.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Everything the run owns, in the order of creation. Each later
// step adds the values it produces here and reads the earlier ones.
struct RunState {
  explicit RunState(const RunConfig& run_config) : config(run_config) {}

  const RunConfig& config;
  fs::path cohort_base_path;  // step 3
  fs::path scd_results_path;  // step 4
};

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

// Steps 5 to 7: read the cohort base and the SCD results, join them into the cohort persons.
// PLACEHOLDER until the cohort readers exist: every run ends here with the
// message step 5 gives for an unreadable cohort base.
Status read_and_join_cohort(RunState& state) {
  return fail(MissingInput{"Missing cohort base in " + display_path(state.cohort_base_path)});
}

// Later steps plug in below, each as one small function over RunState, listed in kSteps of
// run_steps in run order:
//   8-10  cost inputs, weighting, empty-map check     14-17 follow-up, populations, panels
//   11    analysis-year window                        18-19 descriptive tables, tables 1-11
//   12-13 eligible cases, matching flow               20-25 protocol, metadata, drug tables
//   26    disclosure check                            27    summary

}  // namespace

Status run_steps(const RunConfig& config) {
  using Step = Status (*)(RunState&);
  constexpr Step kSteps[] = {
      create_output_dir,        // 2
      resolve_required_inputs,  // 3-4
      read_and_join_cohort,     // 5-7
  };
  RunState state(config);
  for (const Step step : kSteps) {
    if (auto status = step(state); !status) return status;
  }
  return {};
}

Result<RunOutcome> run_pipeline(std::span<const std::string> args) {
  auto parsed = parse_args(args);  // step 1
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (std::holds_alternative<HelpRequested>(*parsed)) return HelpRequested{};
  const RunConfig& config = std::get<RunConfig>(*parsed);
  if (auto status = run_steps(config); !status) return std::unexpected(std::move(status.error()));
  return RunCompleted{config.output_dir};
}

std::string closing_line(const fs::path& output_dir) {
  return "Done. Outputs written to " + display_path(output_dir) + "\n";
}

}  // namespace tolvane
