/*
 * Defines the fixed cohort base schema, with its column names and types in order.
 */
#include "tools/arrow_writer/cohort_base_schema.hpp"

namespace arrow_writer {

const Schema& cohort_base_schema() {
  // The function-local static is built once, on the first call, and lives for the rest of the
  // program, so returning it by reference is valid.
  static const Schema schema = {
      {"person_id", Type::Utf8},
      {"reference_date", Type::Date32},
      {"sex", Type::Int32},
      {"age", Type::Int32},
      {"birth_date", Type::Date32},
      {"civil_status", Type::Utf8},
      {"municipality", Type::Utf8},
      {"region", Type::Utf8},
      {"household_size", Type::Int32},
      {"household_children", Type::Int32},
      {"family_size", Type::Int32},
      {"family_children", Type::Int32},
      {"household_type", Type::Int32},
      {"family_type", Type::Int32},
      {"family_id", Type::Utf8},
      {"fm_mark", Type::Int32},
      {"spouse_id", Type::Utf8},
      {"cohabiting_partner_id", Type::Utf8},
      {"mother_id", Type::Utf8},
      {"father_id", Type::Utf8},
      {"origin_country", Type::Int32},
      {"citizenship", Type::Int32},
      {"residence_from", Type::Date32},
      {"civil_status_from", Type::Date32},
      {"family_position", Type::Int32},
      {"cpr_check", Type::Utf8},
      {"cpr_type", Type::Utf8},
      {"version", Type::Int32},
  };
  return schema;
}

}  // namespace arrow_writer
