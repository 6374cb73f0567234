#pragma once
// The SCD results: scd_results.arrow, or scd_results.csv when no Arrow file exists.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/date.hpp"
#include "brindel/src/expected.hpp"
#include "mirrock/src/arrow_columns.hpp"

namespace mirrock {

// The two forms' fixed names in the input folder.
inline constexpr std::string_view kScdResultsFile = "scd_results.arrow";
inline constexpr std::string_view kScdResultsCsvFile = "scd_results.csv";

struct ScdResult {
  std::string person_id;
  bool is_scd = false;
  std::optional<brindel::Date> first_scd_date;
  std::optional<std::string> first_scd_chapter;
  std::map<std::string, bool> disease_categories;
};

// Hands every SCD result of `input_dir` to `visit`, in file order; fails when neither form
// exists or the form read is unusable, in which case the results already visited are void.
brindel::expected<void, UnusableInput> visit_scd_results(
    const std::filesystem::path& input_dir, const std::function<void(const ScdResult&)>& visit);

// Reads the SCD results of `input_dir`, in file order. Fails when neither form exists or the
// form read is unusable; a broken scd_results.arrow never falls back to the CSV form.
brindel::expected<std::vector<ScdResult>, UnusableInput> read_scd_results(
    const std::filesystem::path& input_dir);

}  // namespace mirrock
