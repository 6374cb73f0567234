#pragma once
// Reading a whole JSON file, for the person tables and the disclosure check alike.
#include <nlohmann/json.hpp>

#include "brindel/src/file_at.hpp"
#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// The whole regular file parsed as one document (mirrock::parse_json_document): Io when it
// cannot be opened, Json when it cannot be read or parsed, with the reader's short message
// and the line and column where it stopped.
Result<nlohmann::json> read_json_document(const brindel::FileAt& file);

}  // namespace tolvane
