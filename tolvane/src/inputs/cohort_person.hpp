#pragma once
// One cohort person: the cohort base row joined with the person's SCD results.
#include <cstdint>
#include <optional>
#include <string>

#include "brindel/src/date.hpp"

namespace tolvane {

struct CohortPerson {
  std::string person_id;
  std::string sex;           // "female", "male" or "unknown"
  std::string municipality;  // "unknown" when absent
  std::string region;        // "unknown" when absent
  std::string family_id;     // the person_id when absent
  std::optional<std::string> first_scd_chapter;
  std::optional<int32_t> birth_year;
  std::optional<int32_t> first_scd_year;
  std::optional<int32_t> age_at_scd;
  std::optional<brindel::Date> birth_date;
  brindel::Date reference_date;
  std::optional<brindel::Date> first_scd_date;
  bool is_scd = false;
};

}  // namespace tolvane
