// Populations, person-year panels and the seven descriptive cost tables on a synthetic
// national cohort: 2 million persons, 15 years of cost entries each (30 million
// person-years), 10 years of follow-up. Stage times and memory are reported as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/src/panel/combined_panel.hpp"
#include "tolvane/src/panel/panel_builder.hpp"
#include "tolvane/src/panel/populations.hpp"
#include "tolvane/src/tables/descriptive_ageband.hpp"
#include "tolvane/src/tables/descriptive_annual.hpp"
#include "tolvane/src/tables/descriptive_component.hpp"
#include "tolvane/src/tables/descriptive_gap.hpp"

namespace {

using namespace tolvane;

// This is the same generator as in the other benches; the fixed seed below gives the same cohort
// on every run.
uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Resident and peak resident memory of the process, in MiB.
double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The field name plus a colon, for example "VmRSS:". Values are in kB and are divided by 1024; 0
  // is returned when the field is absent.
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
  }
  return 0.0;
}

// Holds everything the populations, panel and tables take as input; it is built once per size and
// kept for the process.
struct Cohort {
  std::vector<CohortPerson> persons;
  std::vector<MatchedPairRow> pairs;
  WeightedCostMap costs;
  FollowUpMap follow_up;
  std::vector<int32_t> years;
};

CohortPerson synthetic_person(size_t i, uint64_t& rng) {
  static const char* kSexes[] = {"female", "male", "unknown"};
  CohortPerson p;
  p.person_id = "P" + std::to_string(10000000 + i);
  // Three sexes are drawn uniformly, so about a third of persons are "unknown".
  p.sex = kSexes[splitmix(rng) % 3];
  p.municipality = "m" + std::to_string(splitmix(rng) % 98);
  p.region = "r" + std::to_string(splitmix(rng) % 5);
  p.family_id = p.person_id;
  const auto birth_year = static_cast<int32_t>(1995 + splitmix(rng) % 25);
  p.birth_year = birth_year;
  p.birth_date = brindel::Date::from_ymd(birth_year, 1 + splitmix(rng) % 12, 1);
  // Days stop at 28 so every month gives a valid date and the dereference holds.
  p.reference_date = *brindel::Date::from_ymd(2005 + splitmix(rng) % 12, 1 + splitmix(rng) % 12,
                                              1 + splitmix(rng) % 28);
  if (splitmix(rng) % 200 == 0) {  // about 10,000 SCD persons
    p.is_scd = true;
    // A case is diagnosed at age 0 to 7, on 15 June of birth year plus age.
    const auto age = static_cast<int32_t>(splitmix(rng) % 8);
    p.age_at_scd = age;
    p.first_scd_year = birth_year + age;
    p.first_scd_date = brindel::Date::from_ymd(birth_year + age, 6, 15);
    p.first_scd_chapter = "D57";
  }
  return p;
}

const Cohort& national_cohort(size_t n_persons) {
  static Cohort cohort;
  static size_t built_for = 0;
  // The cohort is reused while the argument stays the same. A new size replaces it, so the
  // 200,000-person cohort is dropped before the 2,000,000-person one is built.
  if (built_for == n_persons) return cohort;
  cohort = Cohort{};
  uint64_t rng = 20240601;
  cohort.persons.reserve(n_persons);
  for (size_t i = 0; i < n_persons; ++i) cohort.persons.push_back(synthetic_person(i, rng));
  // Fifteen cost years, 2005 to 2019, give 30 million person-years for 2 million persons.
  for (int32_t y = 2005; y <= 2019; ++y) cohort.years.push_back(y);
  for (const CohortPerson& p : cohort.persons) {
    for (int32_t y : cohort.years) {
      WeightedPersonYearCost& c = cohort.costs.touch(p.person_id, y);
      c.lpr_cost = static_cast<double>(splitmix(rng) % 5000);
      c.lmdb_cost = static_cast<double>(splitmix(rng) % 800);
      c.primary_care_cost = static_cast<double>(splitmix(rng) % 300);
      // One person-year in 50 carries a 20,000 hospital drug cost; the total is the sum of the
      // four parts.
      c.hospital_drugs_cost = splitmix(rng) % 50 == 0 ? 20000.0 : 0.0;
      c.total_cost = c.lpr_cost + c.lmdb_cost + c.primary_care_cost + c.hospital_drugs_cost;
    }
    // About one person in 20 gets a follow-up end date between 2008 and 2019.
    if (splitmix(rng) % 20 == 0) {
      cohort.follow_up[p.person_id].end_date =
          brindel::Date::from_ymd(2008 + splitmix(rng) % 12, 3, 1);
    }
    // Four controls for every SCD person, drawn from the whole cohort.
    if (p.is_scd) {
      for (int k = 0; k < 4; ++k) {
        const std::string pair_id = "M" + std::to_string(cohort.pairs.size());
        // Controls are drawn uniformly from the whole persons vector, which is complete here
        // because every person was created above.
        const std::string& control = cohort.persons[splitmix(rng) % n_persons].person_id;
        cohort.pairs.push_back({pair_id, p.person_id, control});
      }
    }
  }
  built_for = n_persons;
  return cohort;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PopulationsPanelAndDescriptiveTables(benchmark::State& state) {
  const Cohort& cohort = national_cohort(static_cast<size_t>(state.range(0)));
  // Resident memory is taken just after the fixture is built, so peak_MiB minus fixture_MiB
  // roughly shows what the stages add.
  const double fixture_mib = status_mib("VmRSS");
  const RunConfig config;
  double panel_s = 0.0;
  double tables_s = 0.0;
  size_t panel_rows = 0;
  brindel::WorkerPool pool(brindel::worker_count_from_affinity());
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const auto full = build_full_population(cohort.persons, config);
    const auto matched = build_matched_population(cohort.persons, cohort.pairs);
    // panel_s covers both populations together with the panel build.
    const CombinedPanel panel(full, matched, cohort.years, config.follow_up_years, cohort.follow_up,
                              cohort.costs, pool);
    const std::vector<PanelRow>& combined = panel.rows();
    panel_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const auto annual = build_annual_by_scd(combined);
    const auto followup = build_followup_annual_by_scd(combined);
    // The component table needs the annual table, and the two gap tables need annual and
    // components, so this order is required.
    const auto components = build_component_by_scd(combined, annual);
    const auto agebands = build_ageband_by_scd(combined);
    const auto by_sex = build_annual_sex_by_scd(combined);
    const auto gaps = build_gap_by_scd(annual);
    const auto component_gaps = build_component_gap_by_scd(components);
    tables_s = seconds_since(start);
    panel_rows = combined.size();
    benchmark::DoNotOptimize(followup.data());
    benchmark::DoNotOptimize(agebands.data());
    benchmark::DoNotOptimize(by_sex.data());
    benchmark::DoNotOptimize(gaps.data());
    benchmark::DoNotOptimize(component_gaps.data());
  }
  // The counters hold the last iteration's values; with Iterations(1) that is the only one.
  state.counters["panel_rows"] = static_cast<double>(panel_rows);
  state.counters["panel_s"] = panel_s;
  state.counters["tables_s"] = tables_s;
  state.counters["fixture_MiB"] = fixture_mib;
  state.counters["peak_MiB"] = status_mib("VmHWM");
}
BENCHMARK(BM_PopulationsPanelAndDescriptiveTables)
    ->Arg(200'000)
    ->Arg(2'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
