#pragma once
// The footer of an Arrow IPC file: schema and the blocks of its record batches.
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "mirrock/src/ipc/reader_result.hpp"

#include "mirrock/src/ipc/arrow_file_reader.hpp"
#include "mirrock/src/ipc/arrow_schema.hpp"

namespace mirrock {

struct Footer {
  ArrowSchema schema;
  std::vector<BatchBlock> batches;
};

// Parses the footer flatbuffer; the text says what is wrong with it.
Expected<Footer, std::string> parse_footer(std::span<const uint8_t> bytes);

}  // namespace mirrock
