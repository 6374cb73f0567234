/*
 * Test builders that turn an id and date texts into matching subjects; person wraps such a subject
 * with an optional event date and a stratum written to its "group" attribute, "a" unless given.
 */
#pragma once
// Small builders for matching subjects in tests.
#include <optional>
#include <string>
#include <vector>

#include "brindel/src/date.hpp"
#include "quenby/src/matching/subject.hpp"

namespace quenby::fixture {

inline brindel::Date date(const char* text) {
  return *brindel::Date::parse(text);
}

inline MatchSubject subject(std::string id, const char* birth) {
  return MatchSubject(std::move(id), date(birth));
}

inline RoleTransitionSubject person(std::string id, const char* birth,
                                    std::optional<const char*> event = std::nullopt,
                                    const char* stratum = "a") {
  RoleTransitionSubject s{subject(std::move(id), birth), std::nullopt};
  // With no event text the subject keeps no event date.
  if (event) s.event_date = date(*event);
  s.subject.attributes.set("group", stratum);
  return s;
}

}  // namespace quenby::fixture
