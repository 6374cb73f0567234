/*
 * Gives each output row type a compile-time table of name and member-pointer pairs built by
 * TOLVANE_ROW. The generic writers walk that table with for_each_field or for_each_field_name
 * through std::apply, so columns follow the order of the macro's list. The macro also emits a
 * static_assert that counts the aggregate's members by trial brace-initialization and checks the
 * listed names for repeats, so the table must change whenever the struct does. A concept limits
 * member types to six kinds.
 */
#pragma once
// How an output row type presents its fields to the generic table writers.
//
//   struct MatchedPairRow { std::string pair_id; std::string case_id; std::string control_id; };
//   TOLVANE_ROW(MatchedPairRow, pair_id, case_id, control_id)
//
// declares row_fields(const MatchedPairRow*) returning a tuple of RowField in declaration
// order; for_each_field(row, f) calls f(name, value) for every field in that order. A member
// left out of the list, or listed twice, does not compile: it would silently drop a column.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tolvane {

// These are the member types a table writer must be able to print. A member of any other type
// makes RowField<Row, decltype(member)> ill-formed, so TOLVANE_ROW does not compile for that row.
template <class T>
concept RowFieldKind = std::is_same_v<T, std::string> || std::is_same_v<T, uint64_t> ||
    std::is_same_v<T, int32_t> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::optional<double>> || std::is_same_v<T, std::optional<std::string>>;

// One column. name is the member's spelling, stringized by the macro, and member is read from a
// row as row.*member.
template <class Row, class T>
requires RowFieldKind<T>
struct RowField {
  std::string_view name;
  T Row::*member;
};

// A row type qualifies when a row_fields overload taking a const pointer to it is found. The
// pointer is only a tag for overload and argument-dependent lookup and is always passed as
// nullptr.
template <class Row>
concept OutputRow = requires(const Row* r) {
  row_fields(r);
};

namespace detail {

// Stands for any member in an aggregate initialization; never called.
struct AnyMember {
  // Converts to whatever type the next member has, so one placeholder can stand for a member of
  // any kind inside an unevaluated requires expression.
  template <class T>
  operator T() const;
};

// How many initializers the aggregate takes: its number of members (the field kinds are not
// aggregates themselves, so no brace elision inflates the count).
template <class Row, class... Members>
constexpr std::size_t member_count() {
  // Tries one more initializer than the last call. For a three-member row, Row{A, A, A} compiles
  // and Row{A, A, A, A} does not, so the recursion stops and returns 3.
  if constexpr (requires { Row{std::declval<Members>()..., AnyMember{}}; }) {
    return member_count<Row, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

// True when no name repeats and the table's length equals the aggregate's member count. Each entry
// must already name a real member for &Row::name to compile, so together these mean every member
// appears exactly once.
template <class Row>
constexpr bool lists_each_member_once() {
  // This is evaluated at compile time from the nullptr tag, which is why the macro declares
  // row_fields constexpr.
  constexpr auto fields = row_fields(static_cast<const Row*>(nullptr));
  constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  const auto names = std::apply(
      [](const auto&... field) { return std::array<std::string_view, count>{field.name...}; },
      fields);
  // A pairwise comparison over the names; the macro allows at most 30 of them.
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  // A non-aggregate row fails here, because member_count depends on brace initialization.
  return std::is_aggregate_v<Row> && count == member_count<Row>();
}

}  // namespace detail

// Calls f once per column, in table order, with the column name and the row's value. The fold over
// the comma operator fixes that left-to-right order.
template <OutputRow Row, class F>
void for_each_field(const Row& row, F&& f) {
  std::apply([&](const auto&... field) { (f(field.name, row.*(field.member)), ...); },
             row_fields(static_cast<const Row*>(nullptr)));
}

// Walks the names in the same order but needs no row object, so names can be listed before any row
// exists.
template <OutputRow Row, class F>
void for_each_field_name(F&& f) {
  std::apply([&](const auto&... field) { (f(field.name), ...); },
             row_fields(static_cast<const Row*>(nullptr)));
}

}  // namespace tolvane

// Makes one tuple element: #name supplies the column name, and decltype(Row::name) is the field
// kind the RowField concept checks.
#define TOLVANE_ROW_FIELD_(Row, name)             \
  ::tolvane::RowField<Row, decltype(Row::name)> { \
#name, &Row::name                             \
  }

// Forces one more expansion pass over its argument. This makes the macro name chosen by
// TOLVANE_ROW_PICK_, and each recursive step, expand with its argument list already split.
#define TOLVANE_ROW_EXPAND_(x) x
#define TOLVANE_ROW_FE_1(R, a) TOLVANE_ROW_FIELD_(R, a)
// Each step emits a field for its first name and hands the rest to the step one below, so
// TOLVANE_ROW_FE_n consumes exactly n names.
#define TOLVANE_ROW_FE_2(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_1(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_3(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_2(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_4(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_3(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_5(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_4(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_6(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_5(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_7(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_6(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_8(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_7(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_9(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_8(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_10(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_9(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_11(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_10(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_12(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_11(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_13(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_12(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_14(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_13(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_15(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_14(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_16(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_15(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_17(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_16(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_18(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_17(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_19(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_18(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_20(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_19(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_21(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_20(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_22(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_21(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_23(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_22(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_24(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_23(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_25(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_24(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_26(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_25(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_27(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_26(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_28(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_27(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_29(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_28(R, __VA_ARGS__))
#define TOLVANE_ROW_FE_30(R, a, ...) \
  TOLVANE_ROW_FIELD_(R, a), TOLVANE_ROW_EXPAND_(TOLVANE_ROW_FE_29(R, __VA_ARGS__))
// Returns its 31st argument. The row's names, given first, push the descending list of step macros
// to the right, so three names make N land on TOLVANE_ROW_FE_3. A row can therefore list at most
// 30 members.
#define TOLVANE_ROW_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16,   \
                          _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, N, \
                          ...)                                                                     \
  N
// Picks the step macro by counting the names, then applies it to the row type and all the names.
#define TOLVANE_ROW_FE_(R, ...)                                                                  \
  TOLVANE_ROW_EXPAND_(TOLVANE_ROW_PICK_(                                                         \
      __VA_ARGS__, TOLVANE_ROW_FE_30, TOLVANE_ROW_FE_29, TOLVANE_ROW_FE_28, TOLVANE_ROW_FE_27,   \
      TOLVANE_ROW_FE_26, TOLVANE_ROW_FE_25, TOLVANE_ROW_FE_24, TOLVANE_ROW_FE_23,                \
      TOLVANE_ROW_FE_22, TOLVANE_ROW_FE_21, TOLVANE_ROW_FE_20, TOLVANE_ROW_FE_19,                \
      TOLVANE_ROW_FE_18, TOLVANE_ROW_FE_17, TOLVANE_ROW_FE_16, TOLVANE_ROW_FE_15,                \
      TOLVANE_ROW_FE_14, TOLVANE_ROW_FE_13, TOLVANE_ROW_FE_12, TOLVANE_ROW_FE_11,                \
      TOLVANE_ROW_FE_10, TOLVANE_ROW_FE_9, TOLVANE_ROW_FE_8, TOLVANE_ROW_FE_7, TOLVANE_ROW_FE_6, \
      TOLVANE_ROW_FE_5, TOLVANE_ROW_FE_4, TOLVANE_ROW_FE_3, TOLVANE_ROW_FE_2,                    \
      TOLVANE_ROW_FE_1)(R, __VA_ARGS__))

// Declares the field table of an output row type; use at namespace scope of the type.
#define TOLVANE_ROW(Row, ...)                                     \
  inline constexpr auto row_fields(const Row*) {                  \
    return std::make_tuple(TOLVANE_ROW_FE_(Row, __VA_ARGS__));    \
  }                                                               \
  static_assert(::tolvane::detail::lists_each_member_once<Row>(), \
                "TOLVANE_ROW(" #Row ", ...) must list every member once");
