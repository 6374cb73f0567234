// Writes a synthetic input folder for the tool:
//   make_example_inputs --persons N --seed S --out DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "brindel/src/number_text.hpp"
#include "tools/example_inputs/example_input_files.hpp"
#include "tools/example_inputs/example_person.hpp"

namespace {

struct Options {
  uint64_t persons = 300;
  uint64_t seed = 1;
  std::filesystem::path out;  // required: no default folder to write over
};

bool parse(int argc, char** argv, Options& options) {
  // Arguments come in name/value pairs. A trailing lone argument leaves argc even, and the final
  // check rejects it.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--out") {
      options.out = value;
      continue;
    }
    const auto number = brindel::parse_u64(value);
    // An unknown name or a non-numeric value fails, and a repeated name keeps its last value.
    if (!number || (name != "--persons" && name != "--seed")) return false;
    (name == "--persons" ? options.persons : options.seed) = *number;
  }
  return argc % 2 == 1 && !options.out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: make_example_inputs --persons N --seed S --out DIR\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(options.out, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", options.out.c_str(), error.message().c_str());
    return 1;
  }
  // Each batch holds half the cohort, between 64 and 65 536 rows. Example: 300 persons give 150,
  // so a file with one row per person is written in two batches.
  const auto batch_rows =
      static_cast<size_t>(std::clamp<uint64_t>(options.persons / 2, 64, 1 << 16));
  example_inputs::ExampleInputFiles files(options.out, batch_rows);
  for (uint64_t i = 0; i < options.persons; ++i) {
    // Persons are made and added in index order with the same seed, so a given seed always gives
    // the same files.
    files.add(example_inputs::make_person(i, options.persons, options.seed), options.seed);
  }
  if (!files.finish()) {
    std::fprintf(stderr, "writing %s failed\n", options.out.c_str());
    return 1;
  }
  std::printf("%llu persons, %llu cost rows written to %s\n",
              static_cast<unsigned long long>(options.persons),
              static_cast<unsigned long long>(files.cost_rows()), options.out.c_str());
  return 0;
}
