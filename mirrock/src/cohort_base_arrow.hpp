#pragma once
// The cohort base (cohort_base.arrow): one record per usable row, in file order.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/date.hpp"
#include "brindel/src/expected.hpp"
#include "mirrock/src/arrow_columns.hpp"

namespace mirrock {

// The file's fixed name in the input folder.
inline constexpr std::string_view kCohortBaseFile = "cohort_base.arrow";

struct CohortBaseRow {
  std::string person_id;
  brindel::Date reference_date;
  std::optional<int32_t> sex;
  std::optional<int32_t> age;
  std::optional<brindel::Date> birth_date;
  std::optional<std::string> civil_status;
  std::optional<std::string> municipality;
  std::optional<std::string> region;
  std::optional<int32_t> household_size;
  std::optional<int32_t> household_children;
  std::optional<int32_t> family_size;
  std::optional<int32_t> family_children;
  std::optional<int32_t> household_type;
  std::optional<int32_t> family_type;
  std::optional<std::string> family_id;
  std::optional<int32_t> fm_mark;
  std::optional<std::string> spouse_id;
  std::optional<std::string> cohabiting_partner_id;
  std::optional<std::string> mother_id;
  std::optional<std::string> father_id;
  std::optional<int32_t> origin_country;
  std::optional<int32_t> citizenship;
  std::optional<brindel::Date> residence_from;
  std::optional<brindel::Date> civil_status_from;
  std::optional<int32_t> family_position;
  std::optional<std::string> cpr_check;
  std::optional<std::string> cpr_type;
  std::optional<int32_t> version;
};

// Hands every usable row of `input_dir`/cohort_base.arrow to `visit`, in file order; fails
// when the file is missing or unusable, in which case the rows already visited are void.
// `expect`, when given, first receives an estimate of the row count (the first batch's rows
// times the number of batches, bounded by what the file size allows) for reserving room.
brindel::expected<void, UnusableInput> visit_cohort_base(
    const std::filesystem::path& input_dir, const std::function<void(const CohortBaseRow&)>& visit,
    const std::function<void(size_t)>& expect = {});

// Reads `input_dir`/cohort_base.arrow. Fails when the file is missing or unusable (not an
// Arrow file, person_id or reference_date missing or of another kind, an unreadable batch,
// another column of another kind, which the failure names). Rows with a null person_id or
// reference_date are skipped.
brindel::expected<std::vector<CohortBaseRow>, UnusableInput> read_cohort_base(
    const std::filesystem::path& input_dir);

}  // namespace mirrock
