#pragma once
// Writing small Arrow fixtures for the input tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace aw = arrow_writer;

namespace tolvane::testing {

// Writes the batches in order; `faulty` (when set) gets a damaged body.
inline void write_arrow(const std::filesystem::path& path, const aw::Schema& schema,
                        const std::vector<aw::Batch>& batches, int faulty = -1,
                        aw::Fault fault = aw::Fault::ColumnLengthMismatch) {
  aw::ArrowFileWriter writer(path, schema);
  for (size_t i = 0; i < batches.size(); ++i) {
    writer.write_batch(batches[i], static_cast<int>(i) == faulty ? fault : aw::Fault::None);
  }
  ASSERT_TRUE(writer.finish());
}

// The same batches as an Arrow IPC stream, as stream writers give them: the file's messages
// without its magic and footer, then the end-of-stream marker.
inline std::vector<uint8_t> ipc_stream_of(const std::vector<uint8_t>& file) {
  int32_t footer_length;
  std::memcpy(&footer_length, file.data() + file.size() - 10, 4);
  const size_t messages_end = file.size() - 10 - static_cast<size_t>(footer_length);
  std::vector<uint8_t> stream(file.begin() + 8,
                              file.begin() + static_cast<ptrdiff_t>(messages_end));
  for (const uint8_t byte : {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}) stream.push_back(byte);
  return stream;
}

}  // namespace tolvane::testing
