#pragma once
// One synthetic cohort person with the facts every input file is derived from.
#include <cstdint>
#include <optional>
#include <string>

namespace example_inputs {

struct ExamplePerson {
  uint64_t index = 0;
  std::string person_id;
  std::optional<int32_t> sex;  // 1 female, 2 male
  int32_t birth_days = 0;      // days since 1970-01-01
  std::string municipality;
  std::string region;
  std::string family_id;
  std::string mother_id;
  std::optional<std::string> father_id;
  bool is_scd = false;
  std::optional<int32_t> first_scd_days;
  std::string chapter;
  std::string category;
  std::optional<int32_t> death_days;
  std::optional<int32_t> emigration_days;
  bool has_scd_row = true;
};

// Persons come in small birth groups (same sex and municipality, births within two weeks
// of each other), which gives every case plausible matching controls even in a small cohort.
ExamplePerson make_person(uint64_t index, uint64_t persons, uint64_t seed);

// Days since 1970-01-01 of a calendar date, and back to the year.
int32_t days_of(int32_t year, int32_t month, int32_t day);
int32_t year_of(int32_t days);
std::string date_text(int32_t days);

}  // namespace example_inputs
