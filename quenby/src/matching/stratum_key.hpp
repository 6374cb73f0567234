#pragma once
// Stratum keys: a subject's attribute values under the strata columns, in column order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brindel/src/interner.hpp"
#include "quenby/src/matching/subject.hpp"

namespace quenby {

// One entry per column: the subject's value, or null where it has no such attribute.
// The texts belong to the subjects.
using StratumKey = std::vector<const std::string*>;

StratumKey stratum_key(const MatchSubject& subject, const std::vector<std::string>& columns);

// Absent equals absent, absent never equals a text, texts compare as bytes.
bool same_stratum_key(const StratumKey& a, const StratumKey& b);

// The distinct stratum keys of a subject list, each subject tagged with the position of its
// key, so keys are built once per subject and one key is shared by all its subjects.
class StrataTable {
 public:
  StrataTable(const std::vector<RoleTransitionSubject>& subjects,
              const std::vector<std::string>& columns);

  size_t stratum_of(size_t subject) const { return stratum_of_[subject]; }
  const StratumKey& key_of(size_t subject) const { return keys_[stratum_of_[subject]]; }
  size_t stratum_count() const { return keys_.size(); }

 private:
  // Keys compared by their texts, not by the pointers.
  struct ByText {
    const StratumKey* key;
    bool operator==(const ByText& other) const { return same_stratum_key(*key, *other.key); }
  };
  struct ByTextOf {
    ByText operator()(const StratumKey& key) const { return {&key}; }
  };
  struct ByTextHash {
    size_t operator()(const ByText& key) const;
  };

  brindel::Interner<StratumKey, ByTextOf, ByTextHash> keys_;
  std::vector<uint32_t> stratum_of_;
};

}  // namespace quenby
