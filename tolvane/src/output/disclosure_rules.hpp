#pragma once
// The column, file and cell tests of the disclosure check.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// One of the ten person-level identifier names, after ASCII lower-casing (no trimming).
bool is_identifier_column(std::string_view name);

// A column holding counts: the ASCII lower-cased name contains a count token, or is
// exactly "n". Every "discount" is removed before the token test, so a discount rate is
// not taken for a count while "discount_count" still is.
bool is_count_column(std::string_view name);

// The file name's extension (after its last dot, not a leading one) is csv or json in
// any ASCII letter case.
bool is_table_file(const std::filesystem::path& path);

// The path's last component as text, U+FFFD for bytes that are not UTF-8 ("out/" gives
// "out"); "unknown" when there is none, or it is "..".
std::string file_name_or_unknown(const std::filesystem::path& path);

// "<" and the minimum cell count.
std::string masking_text(uint64_t min_cell);

// A trimmed number strictly between 0 and the minimum cell count.
bool masks_cell(std::string_view text, uint64_t min_cell);

}  // namespace tolvane
