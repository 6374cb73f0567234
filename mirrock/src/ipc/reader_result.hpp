#pragma once
// The reader's result type: std::expected where the standard library offers it. clang 14
// (used for the fuzz builds) cannot compile libstdc++'s std::expected, so it gets a minimal
// stand-in with the same surface.
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace mirrock {
template <class T, class E>
using Expected = std::expected<T, E>;
using std::unexpected;
}  // namespace mirrock

#else
#include <type_traits>
#include <utility>
#include <variant>

namespace mirrock {

template <class E>
class unexpected {
 public:
  explicit unexpected(E error) : error_(std::move(error)) {}
  E& error() { return error_; }

 private:
  E error_;
};
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Expected(unexpected<G> error) : state_(std::in_place_index<1>, E(std::move(error.error()))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  E& error() { return std::get<1>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace mirrock
#endif
