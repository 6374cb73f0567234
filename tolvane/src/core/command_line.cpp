/*
 * parse_args turns the argument list into a RunConfig in one left-to-right pass. Each argument is
 * checked for UTF-8 and tested for help, then split at its first "=" into a key and an optional
 * inline value. The key is looked up in kOptions by its dashed spelling or its alias. Each entry's
 * setter converts the value into one RunConfig field through a pointer-to-member template
 * parameter. The first failure ends the pass. Only after every argument is read does complete fill
 * the derived paths and default lists and normalize the ratios, so the order of options never
 * changes those results.
 */
#include "tolvane/src/core/command_line.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/number_text.hpp"
#include "brindel/src/text.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// One usage line per source line.
// clang-format off
constexpr std::string_view kUsage =
    "Usage:\n"
    "  tolvane --input-dir /path/to/pipeline_outputs [--output-dir /path/to/descriptive_outputs]\n"
    "  [--safe-export-dir /path/to/safe_download] [--disclosure-min-cell 5]\n"
    "  [--match-ratios 4,3,2] [--match-caliper-days 31] [--follow-up-years 10]\n"
    "  [--discount-rates 0,0.03,0.05] [--bootstrap-iter 200] [--top-n-atc 12]\n"
    "\n"
    "Expected inputs in --input-dir:\n"
    "  required: cohort_base.arrow, scd_results.arrow\n"
    "  optional: cohort_analysis.arrow, lpr_cost_placeholder.arrow, lmdb_usage.arrow,\n"
    "            lmdb_cost_placeholder.arrow, lmdb_atc_level1.arrow, primary_care_usage.csv,\n"
    "            hospital_drugs_usage.arrow, hospital_drug_products.arrow, hospital_drug_atc.arrow,\n"
    "            vnds_person_summary.csv/json, dod_deaths.csv/json\n";
// clang-format on

auto invalid(std::string message) {
  // Wraps the message as an InvalidArgument failure; every setter and parse_list returns its
  // errors through this.
  return fail(InvalidArgument{std::move(message)});
}

// Stores one option value into the configuration; `name` is the option's dashed name.
using Apply = Status (*)(RunConfig&, std::string_view name, std::string_view value);

// The option name is ignored because any text is a path; an empty value stores an empty path,
// which complete later replaces for the output and safe-export folders but not for the input
// folder.
template <fs::path RunConfig::*Field>
Status set_path(RunConfig& config, std::string_view, std::string_view value) {
  config.*Field = fs::path(std::string(value));
  return {};
}

// On a parse failure the field keeps its earlier value and the error names the dashed option, as
// in "Invalid --follow-up-years".
template <int32_t RunConfig::*Field>
Status set_i32(RunConfig& config, std::string_view name, std::string_view value) {
  const auto parsed = brindel::parse_i32(value);
  if (!parsed) return invalid("Invalid " + std::string(name));
  config.*Field = *parsed;
  return {};
}

// Same as set_i32, but the value lands in an optional, so an option given on the command line is
// told apart from one never given.
template <std::optional<int32_t> RunConfig::*Field>
Status set_optional_i32(RunConfig& config, std::string_view name, std::string_view value) {
  const auto parsed = brindel::parse_i32(value);
  if (!parsed) return invalid("Invalid " + std::string(name));
  config.*Field = *parsed;
  return {};
}

template <uint64_t RunConfig::*Field>
Status set_u64(RunConfig& config, std::string_view name, std::string_view value) {
  const auto parsed = brindel::parse_u64(value);
  if (!parsed) return invalid("Invalid " + std::string(name));
  config.*Field = *parsed;
  return {};
}

// Unlike the integer setters, this error reads "Invalid value for --name".
template <double RunConfig::*Field>
Status set_f64(RunConfig& config, std::string_view name, std::string_view value) {
  const auto parsed = brindel::parse_f64(value);
  if (!parsed) return invalid("Invalid value for " + std::string(name));
  config.*Field = *parsed;
  return {};
}

// Splits at every ",", trims Unicode white space, skips empty pieces and converts the rest;
// the first piece that fails ends with `error_prefix` and the trimmed piece.
template <class T, class Parse>
Result<std::vector<T>> parse_list(std::string_view value, Parse parse,
                                  std::string_view error_prefix) {
  // Trimming runs before the empty test, so "4, ,3," gives [4, 3], and an empty or all-blank value
  // gives an empty list, which complete turns into the default list.
  std::vector<T> items;
  while (true) {
    const size_t comma = value.find(',');
    const std::string_view piece = brindel::trim(value.substr(0, comma));
    if (!piece.empty()) {
      const auto parsed = parse(piece);
      if (!parsed) return invalid(std::string(error_prefix) + std::string(piece));
      items.push_back(*parsed);
    }
    // The last piece has no comma after it; without this check remove_prefix would run past the
    // end.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

// Replaces the whole list, so when the option is repeated the last one wins; sorting and removal
// of repeats happen later in complete.
Status set_match_ratios(RunConfig& config, std::string_view, std::string_view value) {
  auto list = parse_list<uint64_t>(value, brindel::parse_u64, "Invalid integer in list: ");
  if (!list) return fail(std::move(list.error()));
  config.match_ratios = std::move(*list);
  return {};
}

Status set_discount_rates(RunConfig& config, std::string_view, std::string_view value) {
  auto list = parse_list<double>(value, brindel::parse_f64, "Invalid number in list: ");
  if (!list) return fail(std::move(list.error()));
  config.discount_rates = std::move(*list);
  return {};
}

// One command-line option: the spellings that select it and the setter that stores its value.
struct OptionSpec {
  std::string_view name;   // dashed spelling, used in error texts
  std::string_view alias;  // underscore spelling, or empty
  Apply apply;             // null for the one flag, --skip-disclosure-check
};

// Searched front to back by find_option; an option given twice is applied twice, and the later
// value overwrites the earlier one.
constexpr OptionSpec kOptions[] = {
    {"--input-dir", "--input_dir", set_path<&RunConfig::input_dir>},
    {"--output-dir", "--output_dir", set_path<&RunConfig::output_dir>},
    {"--safe-export-dir", "--safe_export_dir", set_path<&RunConfig::safe_export_dir>},
    {"--min-year", "--min_year", set_optional_i32<&RunConfig::min_year>},
    {"--max-year", "--max_year", set_optional_i32<&RunConfig::max_year>},
    {"--primary-max-age-dx", "", set_i32<&RunConfig::primary_max_age_dx>},
    {"--expanded-max-age-dx", "", set_i32<&RunConfig::expanded_max_age_dx>},
    {"--exposure-start-year", "", set_i32<&RunConfig::exposure_start_year>},
    {"--exposure-end-year", "", set_i32<&RunConfig::exposure_end_year>},
    {"--cumulative-entry-end-year", "", set_i32<&RunConfig::cumulative_entry_end_year>},
    {"--follow-up-years", "", set_i32<&RunConfig::follow_up_years>},
    {"--match-caliper-days", "", set_i32<&RunConfig::match_caliper_days>},
    {"--bootstrap-iter", "", set_u64<&RunConfig::bootstrap_iter>},
    {"--top-n-atc", "--top_n_atc", set_u64<&RunConfig::top_n_atc>},
    {"--bootstrap-seed", "", set_u64<&RunConfig::bootstrap_seed>},
    {"--disclosure-min-cell", "--disclosure_min_cell", set_u64<&RunConfig::disclosure_min_cell>},
    {"--match-ratios", "", set_match_ratios},
    {"--discount-rates", "", set_discount_rates},
    {"--lpr-episode-weight", "", set_f64<&RunConfig::lpr_episode_weight>},
    {"--lpr-contact-weight", "", set_f64<&RunConfig::lpr_contact_weight>},
    {"--lmdb-dispense-weight", "", set_f64<&RunConfig::lmdb_dispense_weight>},
    {"--lmdb-package-weight", "", set_f64<&RunConfig::lmdb_package_weight>},
    {"--primary-contact-weight", "", set_f64<&RunConfig::primary_contact_weight>},
    {"--primary-service-weight", "", set_f64<&RunConfig::primary_service_weight>},
    {"--skip-disclosure-check", "", nullptr},
};

// The alias is compared only when it is non-empty; otherwise a bare "=x" argument, whose key is
// empty, would match the first option without an alias.
const OptionSpec* find_option(std::string_view key) {
  for (const OptionSpec& option : kOptions) {
    if (key == option.name || (!option.alias.empty() && key == option.alias)) return &option;
  }
  return nullptr;
}

Status check_utf8(std::string_view argument) {
  if (!brindel::is_valid_utf8(argument)) return invalid("Invalid UTF-8 in argument");
  return {};
}

// Completion: empty paths and lists take their derived defaults; ratios are sorted
// descending without repeats.
void complete(RunConfig& config) {
  // Order matters: output_dir is filled first because safe_export_dir is derived from it, so input
  // "/data" gives "/data/descriptive_kiln/safe_download".
  if (config.output_dir.empty()) config.output_dir = config.input_dir / "descriptive_kiln";
  if (config.safe_export_dir.empty()) config.safe_export_dir = config.output_dir / "safe_download";
  if (config.match_ratios.empty()) config.match_ratios = RunConfig{}.match_ratios;
  // Descending sort then unique drops adjacent repeats, so "2,4,2,3" becomes 4, 3, 2.
  std::ranges::sort(config.match_ratios, std::greater<>{});
  const auto repeats = std::ranges::unique(config.match_ratios);
  config.match_ratios.erase(repeats.begin(), repeats.end());
  if (config.discount_rates.empty()) config.discount_rates = RunConfig{}.discount_rates;
}

}  // namespace

std::string_view usage_text() {
  return kUsage;
}

// Errors and help stop the pass at whichever comes first, so an invalid option before "--help" is
// reported instead of help.
Result<ParsedArgs> parse_args(std::span<const std::string> args) {
  RunConfig config;  // the defaults, the three default paths included
  size_t pos = 0;
  while (pos < args.size()) {
    const std::string& argument = args[pos];
    // Checked before the help test, so invalid UTF-8 in an earlier argument fails even when help
    // follows.
    if (auto ok = check_utf8(argument); !ok) return fail(std::move(ok.error()));
    // Only the whole argument counts: "--help=x" has key "--help", which is not in kOptions, so it
    // is an unknown argument.
    if (argument == "--help" || argument == "-h") return HelpRequested{};

    // Only the first "=" splits, so "--input-dir=a=b" sets the path "a=b".
    const size_t eq = argument.find('=');
    const std::string_view key = std::string_view(argument).substr(0, eq);
    std::optional<std::string_view> inline_value;
    if (eq != std::string::npos) inline_value = std::string_view(argument).substr(eq + 1);

    const OptionSpec* option = find_option(key);
    if (option == nullptr) return invalid("Unknown argument: " + std::string(key));
    ++pos;
    // The flag takes no value, so the next argument is never consumed, and any inline text after
    // "=" is dropped.
    if (option->apply == nullptr) {  // --skip-disclosure-check: no value, inline one ignored
      config.run_disclosure_check = false;
      continue;
    }

    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else {
      // The next argument is taken as the value whatever it looks like, so "--input-dir
      // --output-dir" sets input_dir to "--output-dir".
      if (pos >= args.size()) return invalid("Missing value for " + std::string(key));
      // A value consumed here skips the check at the top of the loop, so it is checked for UTF-8
      // separately.
      if (auto ok = check_utf8(args[pos]); !ok) return fail(std::move(ok.error()));
      value = args[pos];
      ++pos;
    }
    // The dashed name is passed even when the alias was typed, so error texts always use the
    // dashed spelling.
    if (auto ok = option->apply(config, option->name, value); !ok) {
      return fail(std::move(ok.error()));
    }
  }
  // Runs only after every argument succeeded; help and errors return without completion.
  complete(config);
  return config;
}

}  // namespace tolvane
