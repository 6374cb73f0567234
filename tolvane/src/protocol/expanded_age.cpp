/*
 * Sorts panel rows into three bands by the index case's age at diagnosis and reports, for each
 * band, the case and control means of annual cost weighted by year fraction, with their difference
 * and ratio. The run function chains the steps: it matches subjects, builds the matched population
 * from the pairs, then builds the panel from that population, and bands the panel last.
 */
#include "tolvane/src/protocol/expanded_age.hpp"

#include <array>
#include <optional>

#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/panel/panel_builder.hpp"
#include "tolvane/src/panel/populations.hpp"
#include "tolvane/src/protocol/case_control_means.hpp"

namespace tolvane {
namespace {

constexpr std::array<const char*, 3> kBandLabels = {"0-5", "6-11", "12-17"};

// Negative ages also land in band 0, and any age above 17 gets no band; for example 11 maps to 1,
// 12 to 2 and 18 to none.
std::optional<size_t> band_of(int32_t age) {
  if (age < 6) return 0;
  if (age <= 11) return 1;
  if (age <= 17) return 2;
  return std::nullopt;
}

}  // namespace

std::vector<ExpandedAgeRow> expanded_age_rows(std::span<const PanelRow> panel) {
  std::array<CaseControlMeans, kBandLabels.size()> bands;
  for (const PanelRow& row : panel) {
    const std::optional<int32_t> age = row.index_age_at_scd();
    if (!age) continue;
    if (const auto band = band_of(*age)) {
      // The stored cost is per person-year, so multiplying by year_fraction gives the cost over
      // the part of the year the row covers.
      bands[*band].add(row.is_case(), row.total_cost() * row.year_fraction);
    }
  }
  std::vector<ExpandedAgeRow> rows;
  // Every band gets a row, even one that received no values; its means are then 0.0, and so are
  // its difference and ratio.
  for (size_t b = 0; b < kBandLabels.size(); ++b) {
    const double scd = bands[b].case_mean();
    const double non_scd = bands[b].control_mean();
    rows.push_back({kBandLabels[b], scd, non_scd, scd - non_scd, case_control_ratio(scd, non_scd)});
  }
  return rows;
}

std::vector<ExpandedAgeRow> run_expanded_age_analysis(
    const std::vector<CohortPerson>& persons, const MatchingSubjects& subjects,
    const FollowUpMap& follow_up, const std::vector<int32_t>& analysis_years,
    const WeightedCostMap& costs, const RunConfig& config, brindel::WorkerPool& pool) {
  // The panel points into the population, which points into the pairs of this run. Only the
  // pairs are used, so the run's quality and balance rows are not built.
  const MatchingFlowOutput matching = match_subjects(subjects, config);
  const std::vector<PopulationMember> population =
      build_matched_population(persons, matching.pairs);
  const std::vector<PanelRow> panel =
      build_panel_rows(population, analysis_years, config.follow_up_years, follow_up, costs, pool);
  return expanded_age_rows(panel);
}

}  // namespace tolvane
