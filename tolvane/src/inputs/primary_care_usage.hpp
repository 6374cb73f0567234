#pragma once
// primary_care_usage.csv: contacts and services per person and year.
#include <filesystem>
#include <optional>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane {

// Header names match ASCII case-insensitively (untrimmed), and a column the header names
// twice is refused; ids and years are trimmed, a blank id or a year that is not a plain
// 32-bit integer skips the record, and a number that does not parse adds 0.0. A year,
// contacts or services column whose values in rows with an id are there but not one of which
// parses is refused, and so is a count written with a comma (see ReadableColumn). Does
// nothing without a path.
Status load_primary_care_usage(const std::optional<std::filesystem::path>& path,
                               PersonYearCostMap& person_year_costs);

}  // namespace tolvane
