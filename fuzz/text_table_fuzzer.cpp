// Feeds arbitrary bytes to the person-table reader as CSV and as JSON, and through the
// follow-up rules as both person tables of an input folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "fuzz/scratch_dir.hpp"
#include "tolvane/src/inputs/follow_up.hpp"
#include "tolvane/src/inputs/text_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tolvane::fuzz::ScratchDir;
  for (const std::string extension : {".csv", ".json"}) {
    const auto dir = tolvane::fuzz::scratch().fresh_folder("input");
    const auto summary = dir / ("vnds_person_summary" + extension);
    const auto deaths = dir / ("dod_deaths" + extension);
    ScratchDir::write(summary, data, size);
    ScratchDir::write(deaths, data, size);
    const bool csv = extension == ".csv";
    const auto rows = tolvane::read_text_table(csv ? std::optional(summary) : std::nullopt,
                                               csv ? std::nullopt : std::optional(summary));
    const auto follow_up = tolvane::load_follow_up(dir, std::nullopt);
    // Both read the same table: a table that does not read fails both with the same error.
    // The follow-up rules also refuse, as MissingInput, a table that reads and lacks the
    // columns they read, names one twice or has a date column none of whose values parses.
    // Whatever the cells, a refusal names the file read and is one short line.
    if (!rows) {
      if (follow_up || tolvane::render_error(follow_up.error()) !=
                           tolvane::render_error(rows.error())) {
        __builtin_trap();
      }
    }
    const auto* refused =
        follow_up ? nullptr : std::get_if<tolvane::MissingInput>(&follow_up.error());
    if (rows && !follow_up && refused == nullptr) __builtin_trap();
    if (refused != nullptr && !refused->message.starts_with("vnds_person_summary" + extension) &&
        !refused->message.starts_with("dod_deaths" + extension)) {
      __builtin_trap();
    }
    if (refused != nullptr) {
      const std::string line = tolvane::render_error(follow_up.error());
      if (line.find('\n') != std::string::npos || line.size() > 1000) __builtin_trap();
    }
  }
  return 0;
}
