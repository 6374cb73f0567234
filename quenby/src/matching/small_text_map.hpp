#pragma once
// A map from names to values for the handful of named fields a subject carries.
// A flat list keeps millions of subjects cheap; lookups are by exact bytes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenby {

template <class V>
class SmallTextMap {
 public:
  using Entry = std::pair<std::string, V>;

  // Replaces the value of an existing name.
  void set(std::string name, V value) {
    for (Entry& entry : entries_) {
      if (entry.first == name) {
        entry.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(name), std::move(value));
  }

  const V* find(std::string_view name) const {
    for (const Entry& entry : entries_) {
      if (entry.first == name) return &entry.second;
    }
    return nullptr;
  }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace quenby
