#pragma once
// The field nodes, buffers and body bytes of one record batch.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/arrow_writer/arrow_table.hpp"

namespace arrow_writer {

struct EncodedBody {
  struct Span {
    int64_t first;   // node: length; buffer: offset
    int64_t second;  // node: null count; buffer: length
  };
  std::string bytes;
  std::vector<Span> nodes;
  std::vector<Span> buffers;
  // One count of data buffers per view column, in column order.
  std::vector<int64_t> variadic_counts;
  // Where tests plant faults: the first text column's offsets buffer and row count,
  // and the validity buffer of the first column with nulls (-1 when there is none).
  int64_t first_text_offsets = -1;
  int64_t first_text_rows = 0;
  int64_t first_null_validity = -1;
};

// `dictionaries` maps a dictionary column's position to its text indices.
EncodedBody encode_body(const Schema& schema, const Batch& batch,
                        const std::map<size_t, std::map<std::string, int32_t>>& dictionaries);

}  // namespace arrow_writer
