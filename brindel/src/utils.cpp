/*
 * Forwards to Date::from_epoch_days and returns its result unchanged.
 */
#include "brindel/src/utils.hpp"

namespace brindel {

std::optional<Date> date_from_epoch_days(int32_t days) {
  return Date::from_epoch_days(days);
}

}  // namespace brindel
