#pragma once
// A map from names to values for the handful of named fields a subject carries: the
// project's interner, which keeps so few entries as a plain list, so millions of subjects
// stay cheap. Lookups are by exact bytes.
#include <string>
#include <string_view>
#include <utility>

#include "brindel/src/interner.hpp"

namespace quenby {

template <class V>
class SmallTextMap {
 public:
  using Entry = std::pair<std::string, V>;

  // Replaces the value of an existing name.
  void set(std::string name, V value) {
    const auto [number, added] = entries_.intern(
        std::string_view(name), [&] { return Entry(std::move(name), std::move(value)); });
    if (!added) entries_[number].second = std::move(value);
  }

  const V* find(std::string_view name) const {
    const auto number = entries_.find(name);
    return number ? &entries_[*number].second : nullptr;
  }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  struct NameOf {
    std::string_view operator()(const Entry& entry) const { return entry.first; }
  };
  brindel::Interner<Entry, NameOf> entries_;
};

}  // namespace quenby
