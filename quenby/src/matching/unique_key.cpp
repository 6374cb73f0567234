/*
 * Resolves a control's group key. A configured column that the subject lacks falls through to the
 * subject's own key rather than yielding none.
 */
#include "quenby/src/matching/unique_key.hpp"

namespace quenby {

std::optional<std::string_view> control_unique_key(const MatchSubject& subject,
                                                   const MatchingConfig& config) {
  if (config.unique_key_column) {
    if (const std::string* value = subject.attributes.find(*config.unique_key_column)) {
      return std::string_view(*value);
    }
  }
  if (subject.unique_key) return std::string_view(*subject.unique_key);
  return std::nullopt;
}

}  // namespace quenby
