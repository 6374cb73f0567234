#pragma once
// Whether a text input gave any usable row. A file whose every row has an id but a value in
// a form the tool does not read (a year written 2006.0, a date with a time of day) was
// written by another tool, not dirtied cell by cell: reading it as empty would be a wrong
// result reported as success.
#include <cstdint>
#include <string_view>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

class UsableRows {
 public:
  void add() { ++usable_; }
  // A row with an id whose needed value did not parse; an empty value is merely missing.
  void unreadable(std::string_view trimmed_value) {
    if (!trimmed_value.empty()) unreadable_ = true;
  }
  // MissingInput "{file}: no row has a usable {what}" when no row was usable and some row
  // held a value that did not parse.
  Status check(std::string_view file, std::string_view what) const;

 private:
  uint64_t usable_ = 0;
  bool unreadable_ = false;
};

}  // namespace tolvane
