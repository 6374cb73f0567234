#pragma once
// A read-only reference parameter that refuses temporaries, for functions whose results point
// into what they are given: the argument must outlive those results, so a temporary, gone at
// the end of the call, does not compile.
#include <cstddef>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>

namespace brindel {

template <class T>
class LastingRef {
 public:
  LastingRef(const T& value) : value_(&value) {}  // NOLINT: converts like a reference
  LastingRef(T&&) = delete;
  // A const temporary would otherwise bind to const T&.
  LastingRef(const T&&) = delete;

  const T& get() const { return *value_; }
  operator const T&() const { return *value_; }  // NOLINT
  const T* operator->() const { return value_; }

 private:
  const T* value_;
};

// Ranges a span of E can view in place, by whether their elements outlive them as
// arguments: a view only borrows its elements, and so does a container that is no temporary.
template <class R, class E, size_t Extent>
concept LastingElements =
    std::ranges::borrowed_range<R> && std::is_convertible_v<R, std::span<E, Extent>>;
template <class R, class E, size_t Extent>
concept TemporaryElements = std::ranges::range<R> && !std::ranges::borrowed_range<R> &&
                            std::is_convertible_v<R, std::span<E, Extent>>;

// A span whose elements must outlive what is made from it: a temporary container, whose
// elements go with it, does not compile.
template <class E, size_t Extent>
class LastingRef<std::span<E, Extent>> {
 public:
  template <LastingElements<E, Extent> R>
  LastingRef(R&& range) : view_(std::forward<R>(range)) {}  // NOLINT: converts like a span
  template <TemporaryElements<E, Extent> R>
  LastingRef(R&&) = delete;

  std::span<E, Extent> get() const { return view_; }
  operator std::span<E, Extent>() const { return view_; }  // NOLINT
  const std::span<E, Extent>* operator->() const { return &view_; }

 private:
  std::span<E, Extent> view_;
};

}  // namespace brindel
