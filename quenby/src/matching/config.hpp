#pragma once
// The settings of a matching run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

struct MatchingConfig {
  std::vector<std::string> strata_columns;
  std::optional<std::string> unique_key_column;
  uint64_t match_ratio = 1;
  int32_t birth_date_window_days = 0;
  bool allow_replacement = false;
};

struct RoleTransitionOptions {
  std::vector<uint64_t> match_ratios;
  int32_t parent_birth_date_window_days = 0;
  uint8_t parent_date_mode = 0;  // 0 off, 2 first parent only, otherwise both
  bool require_same_gender = false;
  bool strict_parent_dates = false;
  uint8_t max_case_age_years = 0;
};

enum class MatchingConfigError { NegativeBirthDateWindow, ZeroMatchRatio };

constexpr std::string_view to_string(MatchingConfigError error) {
  switch (error) {
    case MatchingConfigError::NegativeBirthDateWindow:
      return "NegativeBirthDateWindow";
    case MatchingConfigError::ZeroMatchRatio:
      return "ZeroMatchRatio";
  }
  return "";
}

// The first refusal of a config: the caliper is checked before the ratio.
constexpr std::optional<MatchingConfigError> validate(const MatchingConfig& config) {
  if (config.birth_date_window_days < 0) return MatchingConfigError::NegativeBirthDateWindow;
  if (config.match_ratio == 0) return MatchingConfigError::ZeroMatchRatio;
  return std::nullopt;
}

}  // namespace quenby
