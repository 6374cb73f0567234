#pragma once
// The project's result type, std::expected marked [[nodiscard]] as brindel::expected, and the
// one way to return an error from a function that gives one: `return fail(error);`.
#include <expected>
#include <type_traits>
#include <utility>

namespace brindel {
using std::unexpected;

// A result dropped unread would hide its error; the compiler warns where one is.
template <class T, class E>
class [[nodiscard]] expected : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
};

// Converts to any result whose error type can be made from the error.
template <class E>
unexpected<std::decay_t<E>> fail(E&& error) {
  return unexpected<std::decay_t<E>>(std::forward<E>(error));
}
}  // namespace brindel
