#pragma once
// Every input file of the tool, filled person by person and written as it goes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tools/example_inputs/arrow_table_buffer.hpp"
#include "tools/example_inputs/example_person.hpp"
#include "tools/example_inputs/example_rng.hpp"

namespace example_inputs {

class ExampleInputFiles {
 public:
  // Small cohorts get several batches per file too, as real extracts have.
  ExampleInputFiles(const std::filesystem::path& folder, size_t batch_rows);

  void add(const ExamplePerson& person, uint64_t seed);
  // Writes the hospital-drug summaries and closes every file; false when a write failed.
  bool finish();
  uint64_t cost_rows() const { return cost_rows_; }

 private:
  struct ProductTotals {
    uint64_t dispenses = 0;
    double cost = 0.0;
  };

  void add_cohort_base(const ExamplePerson& p);
  void add_scd(const ExamplePerson& p);
  void add_follow_up(const ExamplePerson& p, ExampleRng& rng);
  void add_year(const ExamplePerson& p, int32_t year, ExampleRng& rng);
  void add_lpr(const ExamplePerson& p, int32_t year, double scale, ExampleRng& rng);
  void add_lmdb(const ExamplePerson& p, int32_t year, double scale, ExampleRng& rng);
  void add_primary_care(const ExamplePerson& p, int32_t year, double scale, ExampleRng& rng);
  void add_hospital_drugs(const ExamplePerson& p, int32_t year, ExampleRng& rng);
  bool write_drug_summaries();

  std::filesystem::path folder_;
  ArrowTableBuffer cohort_base_;
  ArrowTableBuffer scd_results_;
  ArrowTableBuffer cohort_analysis_;
  ArrowTableBuffer lpr_;
  ArrowTableBuffer lmdb_usage_;
  ArrowTableBuffer lmdb_cost_;
  ArrowTableBuffer lmdb_atc_;
  ArrowTableBuffer hospital_drugs_;
  std::ofstream scd_csv_;
  std::ofstream primary_care_csv_;
  std::ofstream person_summary_csv_;
  std::ofstream deaths_csv_;
  std::array<ProductTotals, 10> products_{};
  uint64_t cost_rows_ = 0;
};

}  // namespace example_inputs
