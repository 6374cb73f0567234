#include "quenby/src/matching/stratum_key.hpp"

#include <functional>
#include <string_view>
#include <unordered_map>

namespace quenby {
namespace {

struct StratumKeyHash {
  size_t operator()(const StratumKey& key) const {
    size_t h = key.size();
    for (const std::string* value : key) {
      const size_t part = value ? std::hash<std::string_view>{}(*value) : 0x9e3779b97f4a7c15ULL;
      h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
  }
};

struct StratumKeyEqual {
  bool operator()(const StratumKey& a, const StratumKey& b) const { return same_stratum_key(a, b); }
};

}  // namespace

StratumKey stratum_key(const MatchSubject& subject, const std::vector<std::string>& columns) {
  StratumKey key;
  key.reserve(columns.size());
  for (const std::string& column : columns) key.push_back(subject.attributes.find(column));
  return key;
}

bool same_stratum_key(const StratumKey& a, const StratumKey& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!a[i] || !b[i] || *a[i] != *b[i]) return false;
  }
  return true;
}

StrataTable::StrataTable(const std::vector<RoleTransitionSubject>& subjects,
                         const std::vector<std::string>& columns) {
  std::unordered_map<StratumKey, uint32_t, StratumKeyHash, StratumKeyEqual> positions;
  stratum_of_.reserve(subjects.size());
  StratumKey scratch;
  for (const RoleTransitionSubject& s : subjects) {
    scratch.clear();
    for (const std::string& column : columns) scratch.push_back(s.subject.attributes.find(column));
    auto found = positions.find(scratch);
    if (found == positions.end()) {
      found = positions.emplace(scratch, static_cast<uint32_t>(keys_.size())).first;
      keys_.push_back(scratch);
    }
    stratum_of_.push_back(found->second);
  }
}

}  // namespace quenby
