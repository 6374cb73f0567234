#pragma once
// The project's result type is std::expected, named here as brindel::expected. The clang 14
// fuzz build cannot compile libstdc++'s <expected>; there fuzz/compat/expected defines these
// two names itself, so nothing is ever added to namespace std.
#include <expected>

#if defined(__cpp_lib_expected)
namespace brindel {
using std::expected;
using std::unexpected;
}  // namespace brindel
#endif
