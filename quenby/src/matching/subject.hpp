#pragma once
// The persons of a matching pool.
#include <optional>
#include <string>
#include <variant>

#include "brindel/src/date.hpp"
#include "quenby/src/matching/small_text_map.hpp"

namespace quenby {

struct MissingCovariate {
  friend bool operator==(MissingCovariate, MissingCovariate) = default;
};

// Numeric, Categorical or Missing, in this order.
using CovariateValue = std::variant<double, std::string, MissingCovariate>;

struct MatchSubject {
  MatchSubject(std::string subject_id, brindel::Date subject_birth_date)
      : id(std::move(subject_id)), birth_date(subject_birth_date) {}

  std::string id;
  brindel::Date birth_date;
  std::optional<std::string> unique_key;
  SmallTextMap<std::string> attributes;
  std::optional<std::string> gender;
  SmallTextMap<CovariateValue> covariates;
  std::optional<brindel::Date> first_parent_birth_date;
  std::optional<brindel::Date> second_parent_birth_date;
};

// A subject that becomes a case on its event date and can serve as a control before it.
struct RoleTransitionSubject {
  MatchSubject subject;
  std::optional<brindel::Date> event_date;
};

}  // namespace quenby
