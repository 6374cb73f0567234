/*
 * Builds the fixed rows of the cost-weight metadata table, each a component name, a monetary
 * status text and a formula. Three formulas are weighted sums of two counts using this run's
 * weights, written with plain_float_text. The hospital-drugs row has a fixed formula.
 */
#include "tolvane/src/output/placeholder_metadata.hpp"

#include <string_view>

#include "tolvane/src/output/float_text.hpp"

namespace tolvane {
namespace {

// Gives "w1*a + w2*b". For example, weights 1.5 and 2 with counts "episodes" and "contacts" give
// "1.5*episodes + 2*contacts", since plain_float_text writes a whole 2 as "2".
std::string weighted_sum(double first, std::string_view first_count, double second,
                         std::string_view second_count) {
  std::string formula = plain_float_text(first);
  formula += '*';
  formula += first_count;
  formula += " + ";
  formula += plain_float_text(second);
  formula += '*';
  formula += second_count;
  return formula;
}

}  // namespace

std::vector<PlaceholderMetaRow> build_placeholder_metadata(const RunConfig& config) {
  static constexpr std::string_view kPlaceholderOrObserved = "placeholder_or_observed_if_available";
  return {
      {"lpr", std::string(kPlaceholderOrObserved),
       weighted_sum(config.lpr_episode_weight, "episodes", config.lpr_contact_weight, "contacts")},
      {"lmdb", std::string(kPlaceholderOrObserved),
       weighted_sum(config.lmdb_dispense_weight, "dispenses", config.lmdb_package_weight,
                    "packages")},
      {"primary_care", "placeholder",
       weighted_sum(config.primary_contact_weight, "contacts", config.primary_service_weight,
                    "services")},
      {"hospital_drugs", "observed_adm_price", "adm_price"},
  };
}

}  // namespace tolvane
