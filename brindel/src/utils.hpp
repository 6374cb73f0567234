#pragma once
// Conversions shared by the input readers.
#include <cstdint>
#include <optional>

#include "brindel/src/date.hpp"

namespace brindel {

// 1970-01-01 plus `days`; none when the date lies outside the calendar's range.
std::optional<Date> date_from_epoch_days(int32_t days);

}  // namespace brindel
