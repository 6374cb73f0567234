/*
 * Builds stratum keys as pointers into subjects' attribute texts and compares them by content. The
 * distinct keys are interned so that each subject maps to a small stratum number.
 */
#include "quenby/src/matching/stratum_key.hpp"

#include <cstdint>

#include "brindel/src/interner.hpp"

namespace quenby {

size_t StrataTable::ByTextHash::operator()(const ByText& key) const {
  // An absent attribute hashes apart from every text, the empty one included.
  constexpr uint64_t kAbsent = 0x9e3779b97f4a7c15ULL;
  // Seeding with the key length keeps keys of different column counts apart before any value is
  // mixed in.
  size_t h = brindel::KeyHash{}(key.key->size());
  for (const std::string* value : *key.key) {
    h = brindel::hash_combine(h, value ? brindel::KeyHash{}(*value) : kAbsent);
  }
  return h;
}

StratumKey stratum_key(const MatchSubject& subject, const std::vector<std::string>& columns) {
  StratumKey key;
  key.reserve(columns.size());
  for (const std::string& column : columns) key.push_back(subject.attributes.find(column));
  return key;
}

bool same_stratum_key(const StratumKey& a, const StratumKey& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal pointers cover both-absent and the same stored text without a byte comparison.
    if (a[i] == b[i]) continue;
    if (!a[i] || !b[i] || *a[i] != *b[i]) return false;
  }
  return true;
}

StrataTable::StrataTable(const std::vector<RoleTransitionSubject>& subjects,
                         const std::vector<std::string>& columns) {
  stratum_of_.reserve(subjects.size());
  StratumKey scratch;
  for (const RoleTransitionSubject& s : subjects) {
    scratch.clear();
    for (const std::string& column : columns) scratch.push_back(s.subject.attributes.find(column));
    // Only a key not seen before is copied into the table; scratch is reused for every subject,
    // and intern's first member is the key's position.
    stratum_of_.push_back(keys_.intern(ByText{&scratch}, [&] { return scratch; }).first);
  }
}

}  // namespace quenby
