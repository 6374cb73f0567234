/*
 * Holds every run setting in one plain struct whose defaults let a run start with no flags. Unlike
 * the other settings, the two year bounds may be absent.
 */
#pragma once
// The run configuration, built once from the command line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tolvane {

struct RunConfig {
  std::filesystem::path input_dir = ".";
  std::filesystem::path output_dir = std::filesystem::path(".") / "descriptive_kiln";
  // By default the safe export directory sits inside the default output directory, at
  // ./descriptive_kiln/safe_download.
  std::filesystem::path safe_export_dir =
      std::filesystem::path(".") / "descriptive_kiln" / "safe_download";
  std::vector<uint64_t> match_ratios = {4, 3, 2};
  std::vector<double> discount_rates = {0.0, 0.03, 0.05};
  // When unset, apply_analysis_year_window puts no bound on that side of the year window.
  std::optional<int32_t> min_year;
  std::optional<int32_t> max_year;
  // Defaults to 5. run_disclosure_check, below, is true by default.
  uint64_t disclosure_min_cell = 5;
  uint64_t top_n_atc = 12;
  uint64_t bootstrap_iter = 200;
  uint64_t bootstrap_seed = 42;
  double lpr_episode_weight = 1.0;
  double lpr_contact_weight = 0.0;
  double lmdb_dispense_weight = 1.0;
  double lmdb_package_weight = 0.0;
  double primary_contact_weight = 1.0;
  double primary_service_weight = 0.0;
  int32_t min_age_dx = 0;
  int32_t primary_max_age_dx = 5;
  int32_t expanded_max_age_dx = 17;
  int32_t exposure_start_year = 2001;
  int32_t exposure_end_year = 2024;
  int32_t cumulative_entry_end_year = 2014;
  int32_t follow_up_years = 10;
  int32_t match_caliper_days = 31;
  bool run_disclosure_check = true;
};

}  // namespace tolvane
