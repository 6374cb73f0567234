#pragma once
// Writing small Arrow fixtures for the input tests.
#include <gtest/gtest.h>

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

}  // namespace tolvane::testing
