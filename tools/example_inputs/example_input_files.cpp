/*
 * Generates every synthetic input file, one person at a time. add writes the person's base, SCD
 * and follow-up rows. Then, for each year from birth (but not before 2001) up to 2024, cut off at
 * the death or emigration year, it draws care use into the LPR, LMDB, primary-care and
 * hospital-drug outputs. Arrow tables go through ArrowTableBuffer and the CSV files through
 * streams that got their headers in the constructor. Hospital-drug totals build up in products_
 * and are written as two summary files only by finish. One person's draws come from one stream in
 * a fixed call order, so moving a draw changes later values.
 */
#include "tools/example_inputs/example_input_files.hpp"

#include <algorithm>
#include <string>

#include "tools/arrow_writer/cohort_base_schema.hpp"

namespace example_inputs {
namespace {

namespace aw = arrow_writer;
using aw::Type;

// The column order here fixes the indices used in add_scd; the CSV copy names its last column
// disease_categories.
const aw::Schema kScdResults{{"person_id", Type::Utf8},
                             {"is_scd", Type::Bool},
                             {"first_scd_date", Type::Date32},
                             {"first_scd_chapter", Type::Utf8},
                             {"disease_categories_json", Type::Utf8}};

const aw::Schema kCohortAnalysis{{"person_id", Type::Utf8},
                                 {"censor_date", Type::Date32},
                                 {"death_date", Type::Date32},
                                 {"emigration_date", Type::Date32}};

const aw::Schema kLpr{{"person_id", Type::Utf8},
                      {"year", Type::Int32},
                      {"contact_count", Type::Int64},
                      {"cost", Type::Float64}};

const aw::Schema kLmdbUsage{{"person_id", Type::Utf8},
                            {"year", Type::Int32},
                            {"dispenses", Type::UInt32},
                            {"packages", Type::Float64},
                            {"volume", Type::Float64}};

const aw::Schema kLmdbCost{
    {"person_id", Type::Utf8}, {"year", Type::Int32}, {"cost", Type::Float64}};

const aw::Schema kLmdbAtc{{"person_id", Type::Utf8},   {"year", Type::Int32},
                          {"atc_code", Type::Utf8},    {"dispenses", Type::UInt32},
                          {"packages", Type::Float64}, {"volume", Type::Float64}};

const aw::Schema kHospitalDrugs{{"person_id", Type::Utf8},
                                {"year", Type::Int32},
                                {"dispenses", Type::UInt32},
                                {"adm_price", Type::Float64}};

// add_lmdb draws one of these uniformly for each ATC row.
constexpr std::array<const char*, 14> kAtcGroups = {"A", "B", "C", "D", "G", "H", "J",
                                                    "L", "M", "N", "P", "R", "S", "V"};

struct Product {
  const char* code;
  const char* atc;
  const char* name;
};

// An index into this array is also an index into products_, so both must keep 10 entries.
constexpr std::array<Product, 10> kProducts = {{
    {"100112", "L01XC02", "Rituximab"},
    {"100431", "L04AA25", "Eculizumab"},
    {"101390", "B02BD04", "Nonacog alfa"},
    {"120551", "M09AX07", "Nusinersen"},
    {"130027", "A16AB05", "Laronidase"},
    {"140886", "J06BA02", "Immunoglobulin"},
    {"150201", "L01BA01", "Methotrexate"},
    {"160742", "B03XA01", "Epoetin alfa"},
    {"170475", "L04AB02", "Infliximab"},
    {"180330", "H01AC01", "Somatropin"},
}};

// Costs are rounded to whole kroner, as the registers deliver them.
double kroner(double value) {
  // Drops the fraction by casting through int64_t: 1234.9 gives 1234.
  return static_cast<double>(static_cast<int64_t>(value));
}

// Wraps the text in quotes and doubles each inner quote: {"x":true} becomes "{""x"":true}".
std::string csv_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The helpers push into the Column's typed vector, and an empty optional becomes a null cell. Here
// Utf8 goes to texts, integer and date kinds to ints, and Float64 to floats.
void put_text(aw::Column& c, std::optional<std::string> v) {
  c.texts.push_back(std::move(v));
}
void put_int(aw::Column& c, std::optional<int64_t> v) {
  c.ints.push_back(v);
}
void put_float(aw::Column& c, std::optional<double> v) {
  c.floats.push_back(v);
}

}  // namespace

// All files are opened in the folder at construction. Each CSV gets its header line at once, so
// every later row sits under it.
ExampleInputFiles::ExampleInputFiles(const std::filesystem::path& folder, size_t batch_rows)
    : folder_(folder),
      cohort_base_(folder / "cohort_base.arrow", aw::cohort_base_schema(), batch_rows),
      scd_results_(folder / "scd_results.arrow", kScdResults, batch_rows),
      cohort_analysis_(folder / "cohort_analysis.arrow", kCohortAnalysis, batch_rows),
      lpr_(folder / "lpr_cost_placeholder.arrow", kLpr, batch_rows),
      lmdb_usage_(folder / "lmdb_usage.arrow", kLmdbUsage, batch_rows),
      lmdb_cost_(folder / "lmdb_cost_placeholder.arrow", kLmdbCost, batch_rows),
      lmdb_atc_(folder / "lmdb_atc_level1.arrow", kLmdbAtc, batch_rows),
      hospital_drugs_(folder / "hospital_drugs_usage.arrow", kHospitalDrugs, batch_rows),
      scd_csv_(folder / "scd_results.csv", std::ios::binary),
      primary_care_csv_(folder / "primary_care_usage.csv", std::ios::binary),
      person_summary_csv_(folder / "vnds_person_summary.csv", std::ios::binary),
      deaths_csv_(folder / "dod_deaths.csv", std::ios::binary) {
  scd_csv_ << "person_id,is_scd,first_scd_date,first_scd_chapter,disease_categories\n";
  primary_care_csv_ << "person_id,year,contacts,services\n";
  person_summary_csv_ << "person_id,last_emigration,last_event_date,last_event_type\n";
  deaths_csv_ << "person_id,death_date\n";
}

void ExampleInputFiles::add(const ExamplePerson& p, uint64_t seed) {
  // XORing the seed with a constant keeps this stream apart from the ones make_person draws with
  // the plain seed.
  ExampleRng rng(seed ^ 0xC0575ull, p.index);
  add_cohort_base(p);
  if (p.has_scd_row) add_scd(p);
  add_follow_up(p, rng);
  int32_t end = 2024;
  if (p.death_days) end = std::min(end, year_of(*p.death_days));
  if (p.emigration_days) end = std::min(end, year_of(*p.emigration_days));
  // Example: a person born in 1998 who died in 2010 gets the years 2001 to 2010, and one born in
  // 2024 with no exit gets only 2024.
  for (int32_t year = std::max(2001, year_of(p.birth_days)); year <= end; ++year) {
    add_year(p, year, rng);
  }
}

// Indices 0 to 27 must follow the column order of aw::cohort_base_schema(); the birth date also
// fills several other date columns.
void ExampleInputFiles::add_cohort_base(const ExamplePerson& p) {
  ArrowTableBuffer& t = cohort_base_;
  const int64_t birth = p.birth_days;
  put_text(t[0], p.person_id);
  put_int(t[1], birth);
  put_int(t[2], p.sex ? std::optional<int64_t>(*p.sex) : std::nullopt);
  put_int(t[3], 0);
  put_int(t[4], birth);
  put_text(t[5], "U");
  put_text(t[6], p.municipality);
  put_text(t[7], p.region);
  // children runs from 1 to 3 by index. Index 7 gives 2, so columns 8 and 10 get 4 and columns 9
  // and 11 get 2.
  const int64_t children = 1 + static_cast<int64_t>(p.index % 3);
  for (size_t c : {8, 10}) put_int(t[c], children + 2);
  for (size_t c : {9, 11}) put_int(t[c], children);
  // For index 7, column 12 gets 4, column 13 gets 2 and column 15 gets 4.
  put_int(t[12], 1 + static_cast<int64_t>(p.index % 4));
  put_int(t[13], 1 + static_cast<int64_t>(p.index % 3));
  put_text(t[14], p.family_id);
  put_int(t[15], 1 + static_cast<int64_t>(p.index % 4));
  put_text(t[16], std::nullopt);
  put_text(t[17], std::nullopt);
  put_text(t[18], p.mother_id);
  put_text(t[19], p.father_id);
  put_int(t[20], 5100);
  put_int(t[21], 5100);
  put_int(t[22], birth);
  put_int(t[23], birth);
  put_int(t[24], 3);
  put_text(t[25], "OK");
  put_text(t[26], "A");
  put_int(t[27], 3);
  t.end_row();
}

// This runs only when has_scd_row is set. A non-case still gets a row, with false, a null date and
// chapter, and "{}". The CSV line writes nulls as empty fields and dates through date_text.
// Example: category renal gives {"renal":true}.
void ExampleInputFiles::add_scd(const ExamplePerson& p) {
  ArrowTableBuffer& t = scd_results_;
  const std::string categories = p.is_scd ? "{\"" + p.category + "\":true}" : "{}";
  put_text(t[0], p.person_id);
  t[1].bools.push_back(p.is_scd);
  put_int(t[2], p.first_scd_days ? std::optional<int64_t>(*p.first_scd_days) : std::nullopt);
  put_text(t[3], p.is_scd ? std::optional(p.chapter) : std::nullopt);
  put_text(t[4], categories);
  t.end_row();
  scd_csv_ << p.person_id << ',' << (p.is_scd ? "true" : "false") << ','
           << (p.first_scd_days ? date_text(*p.first_scd_days) : "") << ','
           << (p.is_scd ? p.chapter : "") << ',' << csv_quote(categories) << '\n';
}

// Because of &&, the death coin is drawn only when death_days is set; the censoring coin is always
// drawn after it.
void ExampleInputFiles::add_follow_up(const ExamplePerson& p, ExampleRng& rng) {
  // Half of the deaths are known only from the death register, every emigration only from
  // the person summary; a few persons carry a censoring date.
  const bool death_in_analysis = p.death_days && rng.chance(0.5);
  const bool censored = rng.chance(0.01);
  ArrowTableBuffer& t = cohort_analysis_;
  put_text(t[0], p.person_id);
  // About 1% of persons get the fixed censor date 2023-06-30.
  put_int(t[1], censored ? std::optional<int64_t>(days_of(2023, 6, 30)) : std::nullopt);
  put_int(t[2], death_in_analysis ? std::optional<int64_t>(*p.death_days) : std::nullopt);
  // emigration_date is always null here; emigrations go only to the person-summary CSV.
  put_int(t[3], std::nullopt);
  t.end_row();
  // Every death is written here whatever the coin gave, so about half of the deaths appear in both
  // sources.
  if (p.death_days) deaths_csv_ << p.person_id << ',' << date_text(*p.death_days) << '\n';
  if (p.emigration_days) {
    const std::string date = date_text(*p.emigration_days);
    // The emigration date fills both last_emigration and last_event_date.
    person_summary_csv_ << p.person_id << ',' << date << ',' << date << ",emigration\n";
  }
}

void ExampleInputFiles::add_year(const ExamplePerson& p, int32_t year, ExampleRng& rng) {
  // Some years pass without any recorded care, for cases too, so that zero costs do not
  // separate cases from non-cases.
  if (rng.chance(0.07)) return;
  // Cases use far more care, most of all from their first finding on; infants use more too.
  double scale = 1.0;
  // is_scd implies first_scd_days is set, which the dereference relies on. Example: a case found
  // in its birth year gets 4.0 × 1.8 = 7.2.
  if (p.is_scd) scale = year >= year_of(*p.first_scd_days) ? 4.0 : 1.5;
  if (year == year_of(p.birth_days)) scale *= 1.8;
  add_lpr(p, year, scale, rng);
  add_lmdb(p, year, scale, rng);
  add_primary_care(p, year, scale, rng);
  // Hospital drugs ignore scale and use their own rate for treated cases.
  add_hospital_drugs(p, year, rng);
}

void ExampleInputFiles::add_lpr(const ExamplePerson& p, int32_t year, double scale,
                                ExampleRng& rng) {
  // The row count is Poisson with mean 0.2 × scale, for example 1.44 at scale 7.2, and each row
  // adds one cost row.
  for (int64_t n = rng.poisson(0.2 * scale); n > 0; --n) {
    ArrowTableBuffer& t = lpr_;
    put_text(t[0], p.person_id);
    put_int(t[1], year);
    put_int(t[2], 1 + rng.poisson(0.6));
    // The lognormal is drawn only when the 5% zero-cost coin fails. After that, a separate 8% coin
    // blanks the cost entirely.
    const double cost = rng.chance(0.05) ? 0.0 : kroner(rng.lognormal(9.4, 1.3));
    put_float(t[3], rng.chance(0.08) ? std::nullopt : std::optional(cost));
    t.end_row();
    ++cost_rows_;
  }
}

void ExampleInputFiles::add_lmdb(const ExamplePerson& p, int32_t year, double scale,
                                 ExampleRng& rng) {
  // The probability is 0.28 × scale, capped at 0.9: scale 4.0 would give 1.12 but is held to 0.9.
  if (!rng.chance(std::min(0.9, 0.28 * scale))) return;
  const int64_t dispenses = 1 + rng.poisson(1.5 * scale);
  const double packages = static_cast<double>(dispenses + rng.poisson(1.0));
  // This keeps one decimal: 3 packages with a draw of 125 gives 375 / 10 = 37.5.
  const double volume = std::round(packages * rng.between(50, 400)) / 10.0;
  ArrowTableBuffer& u = lmdb_usage_;
  put_text(u[0], p.person_id);
  put_int(u[1], year);
  put_int(u[2], dispenses);
  put_float(u[3], packages);
  put_float(u[4], volume);
  u.end_row();
  ArrowTableBuffer& c = lmdb_cost_;
  put_text(c[0], p.person_id);
  put_int(c[1], year);
  // The cost is per-dispense lognormal times dispenses, and 4% of rows have a null cost.
  put_float(c[2], rng.chance(0.04) ? std::nullopt
                                   : std::optional(kroner(rng.lognormal(5.8, 1.1) * dispenses)));
  c.end_row();
  // The usage and cost rows count as two; ATC rows are not counted.
  cost_rows_ += 2;
  // One ATC group row, sometimes two, sharing the year's dispensings.
  const int64_t groups = dispenses > 1 && rng.chance(0.4) ? 2 : 1;
  for (int64_t g = 0; g < groups; ++g) {
    ArrowTableBuffer& a = lmdb_atc_;
    // Example: 5 dispensings split into 2 and 3, and packages and volume are shared in the same
    // proportion.
    const int64_t share =
        groups == 1 ? dispenses : (g == 0 ? dispenses / 2 : dispenses - dispenses / 2);
    put_text(a[0], p.person_id);
    put_int(a[1], year);
    put_text(a[2], kAtcGroups[static_cast<size_t>(rng.between(0, kAtcGroups.size() - 1))]);
    put_int(a[3], share);
    put_float(a[4], packages * static_cast<double>(share) / static_cast<double>(dispenses));
    put_float(a[5], volume * static_cast<double>(share) / static_cast<double>(dispenses));
    a.end_row();
  }
}

void ExampleInputFiles::add_primary_care(const ExamplePerson& p, int32_t year, double scale,
                                         ExampleRng& rng) {
  if (!rng.chance(std::min(0.95, 0.33 * scale))) return;
  const int64_t contacts = 1 + rng.poisson(1.8 * scale);
  // Services are at least the contacts: 3 contacts give 3 plus Poisson(3.6).
  const int64_t services = contacts + rng.poisson(1.2 * static_cast<double>(contacts));
  primary_care_csv_ << p.person_id << ',' << year << ',' << contacts << ',' << services << '\n';
  ++cost_rows_;
}

void ExampleInputFiles::add_hospital_drugs(const ExamplePerson& p, int32_t year, ExampleRng& rng) {
  // Treatment counts from the year of the first finding on; such years use a rate of 12% against
  // 0.4% otherwise.
  const bool treated = p.is_scd && year >= year_of(*p.first_scd_days);
  if (!rng.chance(treated ? 0.12 : 0.004)) return;
  // The product only selects which totals grow; the usage row itself names no product.
  const auto product = static_cast<size_t>(rng.between(0, kProducts.size() - 1));
  const int64_t dispenses = 1 + rng.poisson(1.0);
  const double price = kroner(rng.lognormal(9.8, 1.2) * static_cast<double>(dispenses));
  ArrowTableBuffer& t = hospital_drugs_;
  put_text(t[0], p.person_id);
  put_int(t[1], year);
  put_int(t[2], dispenses);
  put_float(t[3], price);
  t.end_row();
  products_[product].dispenses += static_cast<uint64_t>(dispenses);
  products_[product].cost += price;
  ++cost_rows_;
}

// share is each product's fraction of the total cost, and every share is 0 when no cost was drawn.
// The ATC file reuses the product columns, so it has one row per product rather than sums by code.
bool ExampleInputFiles::write_drug_summaries() {
  double total = 0.0;
  for (const ProductTotals& p : products_) total += p.cost;
  aw::Column code;
  aw::Column atc;
  aw::Column name;
  aw::Column dispenses;
  aw::Column cost;
  aw::Column share;
  for (size_t i = 0; i < kProducts.size(); ++i) {
    put_text(code, kProducts[i].code);
    put_text(atc, kProducts[i].atc);
    put_text(name, kProducts[i].name);
    put_int(dispenses, static_cast<int64_t>(products_[i].dispenses));
    put_float(cost, products_[i].cost);
    put_float(share, total > 0.0 ? products_[i].cost / total : 0.0);
  }
  const aw::Schema products{{"product_code", Type::Utf8},  {"atc", Type::Utf8},
                            {"name", Type::Utf8},          {"dispenses", Type::UInt32},
                            {"total_cost", Type::Float64}, {"share_of_total", Type::Float64}};
  const aw::Schema atcs{{"atc_code", Type::Utf8},
                        {"dispenses", Type::UInt32},
                        {"total_cost", Type::Float64},
                        {"share_of_total", Type::Float64}};
  // Because of &&, the ATC file is not written when the product file fails.
  return aw::write_arrow_file(folder_ / "hospital_drug_products.arrow", products,
                              {{code, atc, name, dispenses, cost, share}}) &&
         aw::write_arrow_file(folder_ / "hospital_drug_atc.arrow", atcs,
                              {{atc, dispenses, cost, share}});
}

bool ExampleInputFiles::finish() {
  bool ok = true;
  for (ArrowTableBuffer* t : {&cohort_base_, &scd_results_, &cohort_analysis_, &lpr_, &lmdb_usage_,
                              &lmdb_cost_, &lmdb_atc_, &hospital_drugs_}) {
    // The call comes before && ok, so every buffer is finished even after an earlier failure.
    ok = t->finish() && ok;
  }
  for (std::ofstream* f : {&scd_csv_, &primary_care_csv_, &person_summary_csv_, &deaths_csv_}) {
    f->flush();
    // After the flush, good() also reports any earlier failed write, because stream error flags
    // stay set.
    ok = f->good() && ok;
  }
  // The summaries are written last, after all the per-person files are closed out.
  return write_drug_summaries() && ok;
}

}  // namespace example_inputs
