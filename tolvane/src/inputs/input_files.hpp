#pragma once
// The fixed names by which the inputs are found in the input folder, each named once for the
// loader that reads it and the run steps that resolve it.
#include <string_view>

#include "mirrock/src/cohort_base_arrow.hpp"
#include "mirrock/src/matching_flow.hpp"

namespace tolvane::input_files {

// Read by the input library, which finds them again by these names.
inline constexpr std::string_view kCohortBase = mirrock::kCohortBaseFile;
inline constexpr std::string_view kScdResults = mirrock::kScdResultsFile;

inline constexpr std::string_view kLprCost = "lpr_cost_placeholder.arrow";
inline constexpr std::string_view kLmdbUsage = "lmdb_usage.arrow";
inline constexpr std::string_view kLmdbCost = "lmdb_cost_placeholder.arrow";
inline constexpr std::string_view kPrimaryCare = "primary_care_usage.csv";
inline constexpr std::string_view kHospitalDrugsUsage = "hospital_drugs_usage.arrow";

inline constexpr std::string_view kCohortAnalysis = "cohort_analysis.arrow";
// The person tables, each read from "{stem}.csv" or else "{stem}.json".
inline constexpr std::string_view kPersonSummaryStem = "vnds_person_summary";
inline constexpr std::string_view kDeathsStem = "dod_deaths";

inline constexpr std::string_view kHospitalDrugProducts = "hospital_drug_products.arrow";
inline constexpr std::string_view kHospitalDrugAtc = "hospital_drug_atc.arrow";
inline constexpr std::string_view kLmdbAtcLevel1 = "lmdb_atc_level1.arrow";

}  // namespace tolvane::input_files
