/*
 * Refuses a text input only when no row was usable and some row held a non-empty value that did
 * not parse.
 */
#include "tolvane/src/inputs/usable_rows.hpp"

#include <string>

namespace tolvane {

Status UsableRows::check(std::string_view file, std::string_view what) const {
  if (usable_ > 0 || !unreadable_) return {};
  return fail(MissingInput{std::string(file) + ": no row has a usable " + std::string(what)});
}

}  // namespace tolvane
