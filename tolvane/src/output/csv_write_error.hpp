#pragma once
// The error of the table files' CSV writer.
#include "brindel/src/io_error.hpp"

namespace tolvane {

// The writer failed to create its file or to pass bytes to it.
struct CsvWriteError {
  brindel::IoError io;
};

}  // namespace tolvane
