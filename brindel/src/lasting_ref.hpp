#pragma once
// A read-only reference parameter that refuses temporaries, for functions whose results point
// into what they are given: the argument must outlive those results, so a temporary, gone at
// the end of the call, does not compile.
#include <utility>

namespace brindel {

template <class T>
class LastingRef {
 public:
  LastingRef(const T& value) : value_(&value) {}  // NOLINT: converts like a reference
  LastingRef(T&&) = delete;

  const T& get() const { return *value_; }
  operator const T&() const { return *value_; }  // NOLINT
  const T* operator->() const { return value_; }

 private:
  const T* value_;
};

}  // namespace brindel
