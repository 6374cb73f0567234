#pragma once
// The project's result type, std::expected named brindel::expected, and the one way to return
// an error from a function that gives one: `return fail(error);`.
#include <expected>
#include <type_traits>
#include <utility>

namespace brindel {
using std::expected;
using std::unexpected;

// Converts to any result whose error type can be made from the error.
template <class E>
unexpected<std::decay_t<E>> fail(E&& error) {
  return unexpected<std::decay_t<E>>(std::forward<E>(error));
}
}  // namespace brindel
