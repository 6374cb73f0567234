/*
 * Opens an Arrow input and resolves the wanted names to schema positions once. Names the schema
 * lacks stay as empty entries, so rows can still be visited.
 */
#include "tolvane/src/inputs/arrow_rows.hpp"

#include <algorithm>

namespace tolvane {

Result<ArrowRows> ArrowRows::open(const std::filesystem::path& path,
                                  std::initializer_list<std::string_view> names) {
  auto reader = open_arrow_input(path);
  if (!reader) return fail(std::move(reader.error()));
  std::vector<std::optional<size_t>> columns;
  columns.reserve(names.size());
  for (const std::string_view name : names) columns.push_back(mirrock::find_column(*reader, name));
  return ArrowRows(path, std::move(*reader), std::move(columns));
}

bool ArrowRows::has_columns(size_t count) const {
  // Only the first count entries are checked, so count must not exceed the number of names passed
  // to open.
  return std::all_of(columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const std::optional<size_t>& column) { return column.has_value(); });
}

}  // namespace tolvane
