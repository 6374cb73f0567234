#pragma once
// The SCD results: scd_results.arrow, or scd_results.csv when no Arrow file exists.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brindel/src/date.hpp"

namespace mirrock {

struct ScdResult {
  std::string person_id;
  bool is_scd = false;
  std::optional<brindel::Date> first_scd_date;
  std::optional<std::string> first_scd_chapter;
  std::map<std::string, bool> disease_categories;
};

// Reads the SCD results of `input_dir`, in file order. Absent when neither form exists or
// the form read is unusable; a broken scd_results.arrow never falls back to the CSV form.
std::optional<std::vector<ScdResult>> read_scd_results(const std::filesystem::path& input_dir);

// The two forms on their own, for a given file.
std::optional<std::vector<ScdResult>> read_scd_results_arrow(const std::filesystem::path& path);
std::optional<std::vector<ScdResult>> read_scd_results_csv(const std::filesystem::path& path);

}  // namespace mirrock
