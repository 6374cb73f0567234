// Feeds arbitrary bytes as scd_results.csv to the SCD results reader and as
// primary_care_usage.csv to the primary-care loader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_dir.hpp"
#include "mirrock/src/matching_flow.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/inputs/primary_care_usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& dir = tolvane::fuzz::scratch().root();
  const auto path = dir / "scd_results.csv";
  tolvane::fuzz::ScratchDir::write(path, data, size);
  (void)mirrock::read_scd_results(dir);

  tolvane::PersonYearCostMap costs;
  const auto loaded = tolvane::load_primary_care_usage(path, costs);
  // A refused column shows its first value shortened: whatever the cells, one short line.
  if (!loaded) {
    const std::string line = tolvane::render_error(loaded.error());
    if (line.find('\n') != std::string::npos || line.size() > 1000) __builtin_trap();
  }
  return 0;
}
