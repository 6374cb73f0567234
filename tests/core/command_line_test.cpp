// The command line, checked case by case against the resulting RunConfig or message.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tolvane/src/core/command_line.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Returns the RunConfig only when parsing succeeded without asking for help. Otherwise it records
// a non-fatal failure and returns a default RunConfig, so the test goes on and its field checks
// report further.
RunConfig parse_ok(const Args& args) {
  auto parsed = parse_args(args);
  if (!parsed) {
    ADD_FAILURE() << "unexpected error: " << render_error(parsed.error());
    return {};
  }
  // A successful parse holds either a RunConfig or, for help, a HelpRequested, as is_help below
  // relies on.
  if (!std::holds_alternative<RunConfig>(*parsed)) {
    ADD_FAILURE() << "unexpected help";
    return {};
  }
  return std::get<RunConfig>(*parsed);
}

// Returns the message of an InvalidArgument error. A success or any other error kind is recorded
// as a failure and gives an empty string.
std::string parse_error(const Args& args) {
  auto parsed = parse_args(args);
  if (parsed) {
    ADD_FAILURE() << "expected an error";
    return {};
  }
  const auto* invalid = std::get_if<InvalidArgument>(&parsed.error());
  if (invalid == nullptr) {
    ADD_FAILURE() << "expected InvalidArgument, got " << render_error(parsed.error());
    return {};
  }
  return invalid->message;
}

// Errors count as not help, so is_help({"--help=1"}) is false because that argument is reported as
// unknown.
bool is_help(const Args& args) {
  auto parsed = parse_args(args);
  return parsed && std::holds_alternative<HelpRequested>(*parsed);
}

// fs::path(".") / "descriptive_kiln" is stored as "./descriptive_kiln", which the first test also
// checks as plain text.
const fs::path kDefaultOutput = fs::path(".") / "descriptive_kiln";
const fs::path kDefaultSafe = kDefaultOutput / "safe_download";

TEST(CommandLine, NoArgumentsGiveEveryDefault) {
  const RunConfig c = parse_ok({});
  EXPECT_EQ(c.input_dir, fs::path("."));
  EXPECT_EQ(c.output_dir, kDefaultOutput);
  EXPECT_EQ(c.output_dir.native(), "./descriptive_kiln");
  EXPECT_EQ(c.safe_export_dir, kDefaultSafe);
  EXPECT_EQ(c.match_ratios, (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(c.discount_rates, (std::vector<double>{0.0, 0.03, 0.05}));
  EXPECT_FALSE(c.min_year);
  EXPECT_FALSE(c.max_year);
  EXPECT_EQ(c.disclosure_min_cell, 5u);
  EXPECT_EQ(c.top_n_atc, 12u);
  EXPECT_EQ(c.bootstrap_iter, 200u);
  EXPECT_EQ(c.bootstrap_seed, 42u);
  EXPECT_EQ(c.lpr_episode_weight, 1.0);
  EXPECT_EQ(c.lpr_contact_weight, 0.0);
  EXPECT_EQ(c.lmdb_dispense_weight, 1.0);
  EXPECT_EQ(c.lmdb_package_weight, 0.0);
  EXPECT_EQ(c.primary_contact_weight, 1.0);
  EXPECT_EQ(c.primary_service_weight, 0.0);
  EXPECT_EQ(c.min_age_dx, 0);
  EXPECT_EQ(c.primary_max_age_dx, 5);
  EXPECT_EQ(c.expanded_max_age_dx, 17);
  EXPECT_EQ(c.exposure_start_year, 2001);
  EXPECT_EQ(c.exposure_end_year, 2024);
  EXPECT_EQ(c.cumulative_entry_end_year, 2014);
  EXPECT_EQ(c.follow_up_years, 10);
  EXPECT_EQ(c.match_caliper_days, 31);
  EXPECT_TRUE(c.run_disclosure_check);
}

// Leaving an option out keeps its fixed default even when another option is given, so --input-dir
// data still writes to ./descriptive_kiln.
TEST(CommandLine, DefaultPathsAreFixedBeforeArguments) {
  EXPECT_EQ(parse_ok({"--input-dir", "data"}).output_dir, kDefaultOutput);
  EXPECT_EQ(parse_ok({"--output-dir", "out"}).safe_export_dir, kDefaultSafe);
}

// An empty value derives the path from options read later as well: "--output-dir=" comes before
// "--input-dir data" yet yields data/descriptive_kiln, so the derivation waits until every
// argument is read.
TEST(CommandLine, EmptyPathValuesTakeDerivedDefaults) {
  RunConfig c = parse_ok({"--output-dir=", "--input-dir", "data"});
  EXPECT_EQ(c.output_dir, fs::path("data") / "descriptive_kiln");
  // The safe export folder was not given at all, so it keeps its fixed default although the output
  // folder moved.
  EXPECT_EQ(c.safe_export_dir, kDefaultSafe);
  c = parse_ok({"--output-dir", "out", "--safe-export-dir="});
  EXPECT_EQ(c.safe_export_dir, fs::path("out") / "safe_download");
  // An empty next argument counts as a value, not as a missing one. The output folder falls back
  // to its default and the safe export folder derives from it.
  c = parse_ok({"--output_dir", "", "--safe_export_dir", ""});  // empty next arguments
  EXPECT_EQ(c.output_dir, kDefaultOutput);
  EXPECT_EQ(c.safe_export_dir, kDefaultOutput / "safe_download");
  // With an empty input folder the derived output is "" / "descriptive_kiln", the bare name
  // without "./".
  c = parse_ok({"--input-dir=", "--output-dir="});
  EXPECT_EQ(c.output_dir.native(), "descriptive_kiln");
}

// Values are not trimmed, are split only at the first '=', and are taken even when they look like
// an option.
TEST(CommandLine, ValuesAreTakenAsGiven) {
  EXPECT_EQ(parse_ok({"--input-dir=a=b"}).input_dir.native(), "a=b");
  EXPECT_EQ(parse_ok({"--input-dir", "--help"}).input_dir.native(), "--help");
  EXPECT_EQ(parse_ok({"--input-dir", " x "}).input_dir.native(), " x ");
  EXPECT_EQ(parse_ok({"--safe-export-dir", "s/"}).safe_export_dir.native(), "s/");
  EXPECT_EQ(parse_ok({"--input-dir", "ü/ø"}).input_dir.native(), "ü/ø");
}

// Help counts only if the parser reaches it. Nothing after it is looked at, but an unknown
// argument before it is reported first. "--help=1" is an unknown option, named without its value.
TEST(CommandLine, HelpEndsParsingWhereItIsReached) {
  EXPECT_TRUE(is_help({"--help"}));
  EXPECT_TRUE(is_help({"-h"}));
  EXPECT_TRUE(is_help({"-h", "--frobnicate"}));
  EXPECT_TRUE(is_help({"--top-n-atc", "3", "--help", "--min-year", "x"}));
  EXPECT_EQ(parse_error({"--help=1"}), "Unknown argument: --help");
  EXPECT_EQ(parse_error({"--top-n-atc", "3", "--frobnicate", "-h"}),
            "Unknown argument: --frobnicate");
}

// Dash and underscore spellings name one option, and the later occurrence replaces the earlier
// one. A repeated list is replaced, not appended to.
TEST(CommandLine, LastOccurrenceWinsAcrossSpellings) {
  EXPECT_EQ(parse_ok({"--min_year", "2010", "--min-year", "2012"}).min_year, 2012);
  EXPECT_EQ(parse_ok({"--max-year=2010", "--max_year=2011"}).max_year, 2011);
  EXPECT_EQ(parse_ok({"--top_n_atc", "1", "--top-n-atc", "2"}).top_n_atc, 2u);
  EXPECT_EQ(parse_ok({"--disclosure-min-cell", "1", "--disclosure_min_cell=3"}).disclosure_min_cell,
            3u);
  EXPECT_EQ(parse_ok({"--input-dir", "a", "--input_dir", "b"}).input_dir, fs::path("b"));
  EXPECT_EQ(parse_ok({"--match-ratios", "3", "--match-ratios", "1"}).match_ratios,
            (std::vector<uint64_t>{1}));
}

// Signed options take a minus or plus sign, and unsigned ones take a plus and leading zeros. Both
// extremes are reached: int32 minimum and uint64 maximum.
TEST(CommandLine, IntegerKinds) {
  EXPECT_EQ(parse_ok({"--max-year", "-5"}).max_year, -5);
  EXPECT_EQ(parse_ok({"--bootstrap-seed", "+7"}).bootstrap_seed, 7u);
  EXPECT_EQ(parse_ok({"--bootstrap-seed", "18446744073709551615"}).bootstrap_seed,
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parse_ok({"--bootstrap-iter", "007"}).bootstrap_iter, 7u);
  EXPECT_EQ(parse_ok({"--follow-up-years", "-2147483648"}).follow_up_years,
            std::numeric_limits<int32_t>::min());
  // Every remaining integer option gets a different value, so a value stored in the wrong field
  // would show.
  const RunConfig c =
      parse_ok({"--primary-max-age-dx=1", "--expanded-max-age-dx=2", "--exposure-start-year=3",
                "--exposure-end-year=4", "--cumulative-entry-end-year=5", "--match-caliper-days=6",
                "--disclosure-min-cell=8", "--top-n-atc=9", "--bootstrap-iter=10"});
  EXPECT_EQ(c.primary_max_age_dx, 1);
  EXPECT_EQ(c.expanded_max_age_dx, 2);
  EXPECT_EQ(c.exposure_start_year, 3);
  EXPECT_EQ(c.exposure_end_year, 4);
  EXPECT_EQ(c.cumulative_entry_end_year, 5);
  EXPECT_EQ(c.match_caliper_days, 6);
  EXPECT_EQ(c.disclosure_min_cell, 8u);
  EXPECT_EQ(c.top_n_atc, 9u);
  EXPECT_EQ(c.bootstrap_iter, 10u);
}

// The message always uses the dashed name, even for an underscore spelling. Surrounding white
// space, a bare sign, an exponent, digit separators, an empty value and "-0" for an unsigned
// option are all rejected.
TEST(CommandLine, BadIntegersNameTheDashedOption) {
  const struct {
    Args args;
    const char* message;
  } cases[] = {
      {{"--min_year", "x"}, "Invalid --min-year"},
      {{"--max_year", "1.5"}, "Invalid --max-year"},
      {{"--bootstrap-seed", "-1"}, "Invalid --bootstrap-seed"},
      {{"--bootstrap-seed", "18446744073709551616"}, "Invalid --bootstrap-seed"},
      {{"--follow-up-years="}, "Invalid --follow-up-years"},
      {{"--follow-up-years", "2147483648"}, "Invalid --follow-up-years"},
      {{"--primary-max-age-dx", " 5"}, "Invalid --primary-max-age-dx"},
      {{"--expanded-max-age-dx", "+"}, "Invalid --expanded-max-age-dx"},
      {{"--exposure-start-year", "-"}, "Invalid --exposure-start-year"},
      {{"--exposure-end-year", "1e3"}, "Invalid --exposure-end-year"},
      {{"--cumulative-entry-end-year", "1_0"}, "Invalid --cumulative-entry-end-year"},
      {{"--match-caliper-days", "x"}, "Invalid --match-caliper-days"},
      {{"--bootstrap-iter", "-0"}, "Invalid --bootstrap-iter"},
      {{"--top_n_atc", ""}, "Invalid --top-n-atc"},
      {{"--disclosure_min_cell", "5 "}, "Invalid --disclosure-min-cell"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.args), c.message) << c.args[0];
}

// Items are split at commas and trimmed of Unicode white space, as the ideographic space and tab
// show. Empty items are skipped, duplicates dropped, and the rest sorted largest first: "2,,4 , 2"
// gives {4, 2}. A list with no items keeps the default {4, 3, 2}, and zero is allowed.
TEST(CommandLine, MatchRatios) {
  EXPECT_EQ(parse_ok({"--match-ratios", "2,,4 , 2"}).match_ratios, (std::vector<uint64_t>{4, 2}));
  EXPECT_EQ(parse_ok({"--match-ratios", ","}).match_ratios, (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(parse_ok({"--match-ratios="}).match_ratios, (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(parse_ok({"--match-ratios", "0,1"}).match_ratios, (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(parse_ok({"--match-ratios", "\u30005\t,+6"}).match_ratios,
            (std::vector<uint64_t>{6, 5}));
  EXPECT_EQ(parse_error({"--match-ratios", "1,x"}), "Invalid integer in list: x");
  EXPECT_EQ(parse_error({"--match-ratios", "-2"}), "Invalid integer in list: -2");
  // Space inside an item is not trimmed away, so "2 3" is one bad item, named without its outer
  // spaces.
  EXPECT_EQ(parse_error({"--match-ratios", "1, 2 3 "}), "Invalid integer in list: 2 3");
}

// Unlike match ratios, rates keep their order and duplicates. An all-empty list keeps the default,
// and infinity and NaN are accepted in several spellings and letter cases.
TEST(CommandLine, DiscountRates) {
  EXPECT_EQ(parse_ok({"--discount-rates", "0.05,0,0.05"}).discount_rates,
            (std::vector<double>{0.05, 0.0, 0.05}));
  EXPECT_EQ(parse_ok({"--discount-rates", "1e-2"}).discount_rates, (std::vector<double>{0.01}));
  EXPECT_EQ(parse_ok({"--discount-rates", " , "}).discount_rates,
            (std::vector<double>{0.0, 0.03, 0.05}));
  const auto rates = parse_ok({"--discount-rates", "Infinity, -INF,nan"}).discount_rates;
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[0], INFINITY);
  EXPECT_EQ(rates[1], -INFINITY);
  EXPECT_TRUE(std::isnan(rates[2]));
  EXPECT_EQ(parse_error({"--discount-rates", "abc"}), "Invalid number in list: abc");
  EXPECT_EQ(parse_error({"--discount-rates", "0.1, 1e"}), "Invalid number in list: 1e");
}

// Each weight takes one number in the same float grammar ("-.5", "3.", "+1e400" overflowing to
// infinity). Its error reads "Invalid value for", not the "Invalid" form used for integers.
TEST(CommandLine, Weights) {
  EXPECT_EQ(parse_ok({"--lpr-contact-weight", "2.5e1"}).lpr_contact_weight, 25.0);
  EXPECT_TRUE(std::isnan(parse_ok({"--lpr-episode-weight", "NaN"}).lpr_episode_weight));
  EXPECT_EQ(parse_ok({"--lmdb-dispense-weight", "-inf"}).lmdb_dispense_weight, -INFINITY);
  EXPECT_EQ(parse_ok({"--lmdb-package-weight=-.5"}).lmdb_package_weight, -0.5);
  EXPECT_EQ(parse_ok({"--primary-contact-weight", "3."}).primary_contact_weight, 3.0);
  EXPECT_EQ(parse_ok({"--primary-service-weight", "+1e400"}).primary_service_weight, INFINITY);
  EXPECT_EQ(parse_error({"--lpr-contact-weight", "two"}), "Invalid value for --lpr-contact-weight");
  EXPECT_EQ(parse_error({"--primary-service-weight="}),
            "Invalid value for --primary-service-weight");
  EXPECT_EQ(parse_error({"--lmdb-package-weight", " 1"}),
            "Invalid value for --lmdb-package-weight");
}

// Any "=value" is ignored and the check is still switched off. The flag does not consume a
// following argument, so "3" is reported as unknown.
TEST(CommandLine, SkipDisclosureCheckTakesNoValue) {
  RunConfig c = parse_ok({"--skip-disclosure-check=no", "--top-n-atc", "3"});
  EXPECT_FALSE(c.run_disclosure_check);
  EXPECT_EQ(c.top_n_atc, 3u);
  EXPECT_FALSE(parse_ok({"--skip-disclosure-check"}).run_disclosure_check);
  EXPECT_EQ(parse_error({"--skip-disclosure-check", "3"}), "Unknown argument: 3");
}

// This message repeats the spelling as given (--output_dir), unlike the invalid-value messages,
// which use the dashed form.
TEST(CommandLine, MissingValues) {
  EXPECT_EQ(parse_error({"--output_dir"}), "Missing value for --output_dir");
  EXPECT_EQ(parse_error({"--top-n-atc", "3", "--min-year"}), "Missing value for --min-year");
  EXPECT_EQ(parse_error({"--match-ratios"}), "Missing value for --match-ratios");
}

// Option names are case-sensitive, only the part before '=' is named, and a bare word or empty
// argument is unknown. --bootstrap_seed shows that not every option takes the underscore spelling.
TEST(CommandLine, UnknownArguments) {
  EXPECT_EQ(parse_error({"data"}), "Unknown argument: data");
  EXPECT_EQ(parse_error({""}), "Unknown argument: ");
  EXPECT_EQ(parse_error({"--Input-Dir", "x"}), "Unknown argument: --Input-Dir");
  EXPECT_EQ(parse_error({"--input-dir-x=1"}), "Unknown argument: --input-dir-x");
  EXPECT_EQ(parse_error({"=x"}), "Unknown argument: ");
  EXPECT_EQ(parse_error({"--bootstrap_seed", "1"}), "Unknown argument: --bootstrap_seed");
  // Parsing stops at the first error.
  EXPECT_EQ(parse_error({"--min-year", "x", "--frobnicate"}), "Invalid --min-year");
}

// The UTF-8 check covers names and values, but only of arguments the parser reaches, so help
// before a bad byte still wins.
TEST(CommandLine, InvalidUtf8ArgumentsStopTheRun) {
  EXPECT_EQ(parse_error({"--input-dir", "a\xFF"}), "Invalid UTF-8 in argument");
  EXPECT_EQ(parse_error({"--input-dir=\xC3"}), "Invalid UTF-8 in argument");
  EXPECT_EQ(parse_error({"\xED\xA0\x80"}), "Invalid UTF-8 in argument");  // a surrogate
  EXPECT_TRUE(is_help({"--help", "\xFF"}));
}

// The usage text shows the defaults as its example values: parsed back, they change nothing.
TEST(CommandLine, UsageExamplesAreTheDefaults) {
  // Each "[option value]" item in the usage text is split at its first space into an option and
  // its example value.
  const std::string usage(usage_text());
  Args args;
  for (size_t open = usage.find('['); open != std::string::npos; open = usage.find('[', open)) {
    const size_t close = usage.find(']', open);
    ASSERT_NE(close, std::string::npos);
    const std::string item = usage.substr(open + 1, close - open - 1);
    const size_t space = item.find(' ');
    ASSERT_NE(space, std::string::npos) << item;
    args.push_back(item.substr(0, space));
    args.push_back(item.substr(space + 1));
    // Searching again from the ']' skips past the item just read.
    open = close;
  }
  ASSERT_EQ(args.size(), 18u);  // nine bracketed options, each with its example value
  // Parsing checks that the examples are accepted, and the comparison is against RunConfig's own
  // initial values.
  const RunConfig shown = parse_ok(args);
  const RunConfig defaults;
  EXPECT_EQ(shown.disclosure_min_cell, defaults.disclosure_min_cell);
  EXPECT_EQ(shown.match_ratios, defaults.match_ratios);
  EXPECT_EQ(shown.match_caliper_days, defaults.match_caliper_days);
  EXPECT_EQ(shown.follow_up_years, defaults.follow_up_years);
  EXPECT_EQ(shown.discount_rates, defaults.discount_rates);
  EXPECT_EQ(shown.bootstrap_iter, defaults.bootstrap_iter);
  EXPECT_EQ(shown.top_n_atc, defaults.top_n_atc);
}

// Every input the usage text names is one the example folder, which holds every input, has,
// and every file of that folder is named (the CSV form of the SCD results is a fallback the
// usage text leaves out).
TEST(CommandLine, UsageNamesEveryInput) {
  const std::string usage(usage_text());
  // Only the text from "required:" on is read. Words end at a comma, space or newline, and any
  // word holding '.' is taken as a file name.
  const std::string lists = usage.substr(usage.find("required:"));
  std::set<std::string> named;
  std::string word;
  for (char c : lists + ' ') {
    if (c == ',' || c == ' ' || c == '\n') {
      if (word.find('.') != std::string::npos) {
        const size_t slash = word.find('/');
        if (slash == std::string::npos) {
          named.insert(word);
        } else {  // "name.csv/json"
          // For "a.csv/json", slash is 5 and the '.' before it is at 1, so base is "a" and both
          // "a.csv" and "a.json" are named.
          const std::string base = word.substr(0, word.rfind('.', slash));
          named.insert(word.substr(0, slash));
          named.insert(base + "." + word.substr(slash + 1));
        }
      }
      word.clear();
    } else {
      word += c;
    }
  }
  std::set<std::string> examples;
  for (const auto& entry :
       fs::directory_iterator(fs::path(TOLVANE_TEST_DATA) / ".." / ".." / "examples" / "input")) {
    examples.insert(entry.path().filename().string());
  }
  examples.erase("scd_results.csv");
  // Each person table has a JSON form too; the examples hold the CSV one.
  examples.insert({"vnds_person_summary.json", "dod_deaths.json"});
  // Set equality fails either way: a named file missing from the folder, or a folder file the
  // usage leaves out.
  EXPECT_EQ(named, examples);
}

}  // namespace
}  // namespace tolvane
