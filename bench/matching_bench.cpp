// The matching flow on a national-size pool: 2 million persons in 300 strata (sex by
// municipality) with 10 thousand eligible cases and the default 31-day caliper.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "brindel/src/date.hpp"
#include "tolvane/src/matching/matching_flow.hpp"

namespace {

using tolvane::CohortPerson;

// kPersons / kCases = 200 is the stride at which national_pool marks cases.
constexpr size_t kPersons = 2'000'000;
constexpr size_t kCases = 10'000;
// 150 municipalities times two sexes give the 300 strata.
constexpr int kMunicipalities = 150;

std::string text_id(const char* prefix, uint64_t n) {
  char buf[32];
  // The number is zero-padded to seven digits, so text_id("P", 42) gives "P0000042"; larger
  // numbers just grow longer.
  std::snprintf(buf, sizeof buf, "%s%07llu", prefix, static_cast<unsigned long long>(n));
  return buf;
}

CohortPerson make_person(std::mt19937_64& gen, uint64_t n) {
  static const brindel::Date kFirstBirth = *brindel::Date::from_ymd(2000, 1, 1);
  CohortPerson p;
  p.person_id = text_id("P", n);
  p.sex = gen() % 2 == 0 ? "female" : "male";
  p.municipality = text_id("M", gen() % kMunicipalities);
  p.region = "R";
  p.family_id = text_id("F", n / 3);
  // Birth dates fall within 7300 days of 2000-01-01, and the reference date is the birth date
  // itself.
  p.birth_date = kFirstBirth.add_days(static_cast<int64_t>(gen() % (20 * 365)));
  p.birth_year = p.birth_date->year();
  p.reference_date = *p.birth_date;
  return p;
}

// Every 200th person gets an SCD diagnosis within five years of birth.
void add_scd(std::mt19937_64& gen, CohortPerson& p) {
  p.is_scd = true;
  p.first_scd_date = p.birth_date->add_days(static_cast<int64_t>(gen() % (5 * 365)));
  p.first_scd_year = p.first_scd_date->year();
  // Age counts whole calendar years from the year difference only.
  p.age_at_scd = *p.first_scd_year - *p.birth_year;
}

const std::vector<CohortPerson>& national_pool() {
  static const std::vector<CohortPerson> persons = [] {
    // The fixed seed gives the same pool on every run, and the static initialiser builds it once
    // per process.
    std::mt19937_64 gen(20240611);
    std::vector<CohortPerson> out;
    out.reserve(kPersons);
    for (uint64_t n = 0; n < kPersons; ++n) {
      out.push_back(make_person(gen, n));
      // Persons 0, 200, 400 and so on become cases, 10,000 in all. add_scd draws from the same
      // generator, so every later person depends on it.
      if (n % (kPersons / kCases) == 0) add_scd(gen, out.back());
    }
    return out;
  }();
  return persons;
}

void BM_MatchingFlowNationalPool(benchmark::State& state) {
  const std::vector<CohortPerson>& persons = national_pool();
  tolvane::RunConfig config;
  config.exposure_start_year = 2000;
  for (auto _ : state) {
    const tolvane::MatchingFlowOutput out = run_matching_flow(persons, config, 5);
    benchmark::DoNotOptimize(out.pairs.data());
    // Reads the last QC row, so the flow must return at least one.
    state.counters["eligible_cases"] = static_cast<double>(out.qc_rows.back().total_cases);
    state.counters["pairs"] = static_cast<double>(out.pairs.size());
  }
}
BENCHMARK(BM_MatchingFlowNationalPool)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
