// LastingRef refuses every argument that ends with the call: a temporary, const or not, of
// the referenced type, and a temporary container behind a span. Checked by the type system
// itself, so every conforming compiler gives the same answer.
#include "brindel/src/lasting_ref.hpp"

#include <array>
#include <span>
#include <type_traits>
#include <vector>

namespace brindel {
namespace {

using Ints = std::vector<int>;
static_assert(std::is_constructible_v<LastingRef<Ints>, Ints&>);
static_assert(std::is_constructible_v<LastingRef<Ints>, const Ints&>);
static_assert(!std::is_constructible_v<LastingRef<Ints>, Ints>);
static_assert(!std::is_constructible_v<LastingRef<Ints>, const Ints>);

using View = std::span<const int>;
static_assert(std::is_constructible_v<LastingRef<View>, Ints&>);
static_assert(std::is_constructible_v<LastingRef<View>, const Ints&>);
static_assert(std::is_constructible_v<LastingRef<View>, View>);  // a view only borrows
static_assert(std::is_constructible_v<LastingRef<View>, std::array<int, 2>&>);
static_assert(!std::is_constructible_v<LastingRef<View>, Ints>);
static_assert(!std::is_constructible_v<LastingRef<View>, const Ints>);
static_assert(!std::is_constructible_v<LastingRef<View>, std::array<int, 2>>);

}  // namespace
}  // namespace brindel
