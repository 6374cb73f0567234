/*
 * Turns each person-year's raw counts and observed costs into component costs, placeholder flags
 * and totals, then converts the whole cost map into the weighted records that are read afterwards.
 * The per-entry overload writes its results into the entry itself, and the map overload calls it
 * on every entry before copying out the fields the weighted record keeps.
 */
#include "tolvane/src/inputs/cost_weights.hpp"

#include <cmath>
#include <utility>

namespace tolvane {

// The second product is rounded on its own; the first is fused with the sum.
void apply_cost_weights(PersonYearCost& c, const RunConfig& w) {
  c.lpr_is_placeholder = c.lpr_observed_rows == 0;
  // Example with no observed LPR rows: episode weight 2.0, 3 episodes, 4 contacts and contact
  // weight 0.5 give fma(2.0, 3, 2.0) = 8.0.
  c.lpr_cost = c.lpr_observed_rows > 0 ? c.lpr_observed_cost
                                       : std::fma(w.lpr_episode_weight, c.lpr_episodes,
                                                  c.lpr_contacts * w.lpr_contact_weight);
  c.lmdb_is_placeholder = c.lmdb_observed_rows == 0;
  c.lmdb_cost = c.lmdb_observed_rows > 0 ? c.lmdb_observed_cost
                                         : std::fma(w.lmdb_dispense_weight, c.lmdb_dispenses,
                                                    c.lmdb_packages * w.lmdb_package_weight);
  // Primary care has no observed cost, so it is always flagged and always weighted; hospital drugs
  // are never flagged, and their cost is used as loaded, with no weight applied.
  c.primary_care_is_placeholder = true;
  c.hospital_drugs_is_placeholder = false;
  c.primary_care_cost = std::fma(w.primary_contact_weight, c.primary_care_contacts,
                                 c.primary_care_services * w.primary_service_weight);
  // The parentheses fix a left-to-right order of addition, so the same inputs always round to the
  // same total.
  c.total_cost = ((c.lpr_cost + c.lmdb_cost) + c.primary_care_cost) + c.hospital_drugs_cost;
  c.total_events =
      ((c.lpr_episodes + c.lmdb_dispenses) + c.primary_care_contacts) + c.hospital_drugs_dispenses;
}

WeightedCostMap apply_cost_weights(PersonYearCostMap&& person_year_costs, const RunConfig& config,
                                   brindel::WorkerPool& pool) {
  return std::move(person_year_costs)
      .convert<WeightedPersonYearCost>(
          [&](PersonYearCost& c) {
            // The weights must be applied first, because the record below is filled from the
            // fields that call has just written.
            apply_cost_weights(c, config);
            // The braced list is positional, so its order must follow the field order of
            // WeightedPersonYearCost; the placeholder flags and the observed rows and costs are
            // not carried over.
            return WeightedPersonYearCost{c.lpr_episodes,
                                          c.lpr_contacts,
                                          c.lpr_cost,
                                          c.lmdb_dispenses,
                                          c.lmdb_packages,
                                          c.lmdb_volume,
                                          c.lmdb_cost,
                                          c.primary_care_contacts,
                                          c.primary_care_services,
                                          c.primary_care_cost,
                                          c.hospital_drugs_dispenses,
                                          c.hospital_drugs_cost,
                                          c.total_cost,
                                          c.total_events};
          },
          pool);
}

}  // namespace tolvane
