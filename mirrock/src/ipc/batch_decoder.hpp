#pragma once
// Decodes the RecordBatch header of a message against the schema into typed column views.
#include <cstdint>
#include <memory>

#include "brindel/src/expected.hpp"
#include "mirrock/src/ipc/arrow_read_error.hpp"
#include "mirrock/src/ipc/arrow_schema.hpp"
#include "mirrock/src/ipc/flatbuffer.hpp"
#include "mirrock/src/ipc/record_batch.hpp"

namespace mirrock {

// `header` is the RecordBatch table of the message, its bodies uncompressed; `body` holds
// `body_length` bytes.
// `metadata_version` is the message's version (4 = V5), which decides union layouts.
// Every text column is checked to hold well-formed UTF-8 in each of its non-null cells.
brindel::expected<RecordBatch, ArrowReadError> decode_record_batch(
    const FbTable& header, std::shared_ptr<const uint8_t[]> body, uint64_t body_length,
    const ArrowSchema& schema, int16_t metadata_version);

}  // namespace mirrock
