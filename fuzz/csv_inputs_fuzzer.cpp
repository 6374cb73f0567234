// Feeds arbitrary bytes as scd_results.csv to the SCD results reader and as
// primary_care_usage.csv to the primary-care loader.
#include <cstddef>
#include <cstdint>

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
  (void)tolvane::load_primary_care_usage(path, costs);
  return 0;
}
