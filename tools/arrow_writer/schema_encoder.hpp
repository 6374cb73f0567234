#pragma once
// The Schema flatbuffer table of a writer schema, nested kinds with their child fields.
#include <cstddef>

#include "tools/arrow_writer/arrow_table.hpp"
#include "tools/arrow_writer/flatbuffer_builder.hpp"

namespace arrow_writer {

// Dictionary columns get the column position as dictionary id.
FbRef encode_schema(const Schema& schema);

}  // namespace arrow_writer
