#pragma once
// Follow-up dates per person id.
#include <optional>
#include <string>

#include "brindel/src/date.hpp"
#include "tolvane/src/core/text_hash.hpp"

namespace tolvane {

struct FollowUpDates {
  std::optional<brindel::Date> end_date;
  std::optional<brindel::Date> death_date;
  std::optional<brindel::Date> emigration_date;
};

// Person id (byte for byte) -> follow-up dates; lookups accept std::string_view.
using FollowUpMap = TextMap<FollowUpDates>;

}  // namespace tolvane
