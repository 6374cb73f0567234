/*
 * Turns columns held in a kind their line does not accept into one message, tells from batch
 * headers alone whether a file holds any row, keeps the columns of an OtherKind failure, and gives
 * the Arrow names of the kinds each Accepts value takes.
 */
#include "mirrock/src/arrow_columns.hpp"

namespace mirrock {

std::string OtherKindColumn::describe() const {
  return "column " + std::to_string(position) + " (" + name + ") is " + found + ", expected " +
         expected;
}

std::string describe(const std::vector<OtherKindColumn>& columns) {
  std::string out;
  for (const OtherKindColumn& column : columns) {
    // The separator goes before every description but the first, so two columns give "a; b" and
    // none gives an empty text.
    if (!out.empty()) out += "; ";
    out += column.describe();
  }
  return out;
}

brindel::expected<bool, ArrowReadError> holds_rows(const ArrowFileReader& reader) {
  for (size_t b = 0; b < reader.batch_count(); ++b) {
    auto rows = reader.check_batch(b);
    // A batch whose header cannot be checked stops the scan, even when a later batch would hold
    // rows.
    if (!rows) return brindel::fail(std::move(rows.error()));
    if (*rows > 0) return true;
  }
  return false;
}

UnusableInput UnusableInput::from(ColumnReadFailure failure) {
  // Any other failure kind gives no columns, so the caller only learns that the input is unusable.
  if (failure.kind != ColumnReadFailure::Kind::OtherKind) return {};
  return UnusableInput{std::move(failure.columns)};
}

namespace column_detail {

std::string_view accepted_names(Accepts kind) {
  switch (kind) {
    case Accepts::Text:
      return "utf8";
    case Accepts::Int32:
      return "int32";
    case Accepts::Date:
      return "date32";
    case Accepts::Bool:
      return "bool";
    case Accepts::Number:
      return "float64, int32, int64 or uint32";
    case Accepts::UInt32:
      return "uint32";
    case Accepts::Int64:
      return "int64";
  }
  return "";
}

}  // namespace column_detail
}  // namespace mirrock
