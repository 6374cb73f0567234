#pragma once
// The footer of an Arrow IPC file: schema and the blocks of its record batches.
#include <cstdint>
#include <span>
#include <vector>

#include "brindel/src/expected.hpp"
#include "mirrock/src/ipc/arrow_file_reader.hpp"
#include "mirrock/src/ipc/arrow_read_error.hpp"
#include "mirrock/src/ipc/arrow_schema.hpp"

namespace mirrock {

struct Footer {
  ArrowSchema schema;
  std::vector<BatchBlock> batches;
};

// Parses the footer flatbuffer, or says what is wrong with it.
brindel::expected<Footer, ArrowReadError> parse_footer(std::span<const uint8_t> bytes);

}  // namespace mirrock
