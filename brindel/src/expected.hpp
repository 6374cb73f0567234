#pragma once
// The project's result type: std::expected, named brindel::expected.
#include <expected>

namespace brindel {
using std::expected;
using std::unexpected;
}  // namespace brindel
