#pragma once
// What earlier cases of a run have taken: subject positions and unique keys of drawn controls.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quenby {

class UsedControls {
 public:
  explicit UsedControls(size_t subject_count) : used_(subject_count, 0) {}

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  bool contains(size_t position) const { return used_[position] != 0; }
  void insert(size_t position) {
    if (used_[position] == 0) ++count_;
    used_[position] = 1;
  }

 private:
  std::vector<uint8_t> used_;
  size_t count_ = 0;
};

// Views of keys owned by the subjects of the run.
using UsedKeys = std::unordered_set<std::string_view>;

}  // namespace quenby
