#pragma once
// The key that stands for a control's group when controls may be used once per group.
#include <optional>
#include <string_view>

#include "quenby/src/matching/config.hpp"
#include "quenby/src/matching/subject.hpp"

namespace quenby {

// The attribute under the configured unique-key column, else the subject's own unique_key.
// The text belongs to the subject.
std::optional<std::string_view> control_unique_key(const MatchSubject& subject,
                                                   const MatchingConfig& config);

}  // namespace quenby
