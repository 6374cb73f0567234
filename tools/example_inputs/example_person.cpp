/*
 * Derives one synthetic person from its index, the cohort size and the seed alone. Persons come in
 * groups of kGroupSize consecutive indices that share a group stream for sex, municipality and a
 * birth-date centre. Each person's own stream sets the remaining fields, SCD status and exits, in
 * a fixed order. The date helpers convert between brindel dates and days since 1970-01-01.
 */
#include "tools/example_inputs/example_person.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "brindel/src/date.hpp"
#include "tools/example_inputs/example_rng.hpp"

namespace example_inputs {
namespace {

constexpr uint64_t kGroupSize = 6;

struct Municipality {
  const char* name;
  const char* region;
};

constexpr std::array<Municipality, 12> kMunicipalities = {{
    {"København", "Region Hovedstaden"},
    {"Aarhus", "Region Midtjylland"},
    {"Odense", "Region Syddanmark"},
    {"Aalborg", "Region Nordjylland"},
    {"Roskilde", "Region Sjælland"},
    {"Esbjerg", "Region Syddanmark"},
    {"Randers", "Region Midtjylland"},
    {"Kolding", "Region Syddanmark"},
    {"Vejle", "Region Syddanmark"},
    {"Horsens", "Region Midtjylland"},
    {"Næstved", "Region Sjælland"},
    {"Hjørring", "Region Nordjylland"},
}};

struct Chapter {
  const char* chapter;
  const char* category;
};

constexpr std::array<Chapter, 8> kChapters = {{
    {"XVII", "congenital"},
    {"IV", "endocrine"},
    {"IX", "cardiovascular"},
    {"XIV", "renal"},
    {"II", "cancer"},
    {"VI", "neurologic"},
    {"III", "hematologic"},
    {"XI", "gastrointestinal"},
}};

// More municipalities for larger cohorts, about one per 20 000 persons.
uint64_t municipality_count(uint64_t persons) {
  // 100 000 persons give 5 slots; anything under 60 000 gets the floor of 3, and the cap is 98.
  return std::clamp<uint64_t>(persons / 20000, 3, 98);
}

void set_municipality(ExamplePerson& p, uint64_t slot) {
  // Slots past the 12 named ones get a name such as "Kommune 042" and borrow the region at slot %
  // 12.
  if (slot < kMunicipalities.size()) {
    p.municipality = kMunicipalities[slot].name;
    p.region = kMunicipalities[slot].region;
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "Kommune %03llu", static_cast<unsigned long long>(slot));
  p.municipality = name;
  p.region = kMunicipalities[slot % kMunicipalities.size()].region;
}

std::string id_text(char prefix, uint64_t number) {
  char text[16];
  // Keeps the last nine digits, zero-padded: prefix P and 104729 give P000104729.
  std::snprintf(text, sizeof text, "%c%09llu", prefix,
                static_cast<unsigned long long>(number % 1000000000ull));
  return text;
}

void add_scd(ExamplePerson& p, ExampleRng& rng) {
  // The row coin is drawn before the case coin, and a case always gets a row.
  p.has_scd_row = !rng.chance(0.04);
  if (!rng.chance(0.035)) return;
  // Most findings fall in early childhood; some later in childhood.
  const int32_t age_days = rng.chance(0.75) ? static_cast<int32_t>(rng.between(0, 6 * 365 - 1))
                                            : static_cast<int32_t>(rng.between(6 * 365, 18 * 365));
  const int32_t first = p.birth_days + age_days;
  // A finding after 2024 leaves the person a non-case, and has_scd_row keeps its value from the
  // first coin.
  if (first > days_of(2024, 12, 31)) return;
  const Chapter& c = kChapters[static_cast<size_t>(rng.between(0, kChapters.size() - 1))];
  p.is_scd = true;
  p.has_scd_row = true;
  p.first_scd_days = first;
  p.chapter = c.chapter;
  p.category = c.category;
}

void add_exits(ExamplePerson& p, ExampleRng& rng) {
  const int32_t last = days_of(2024, 12, 31);
  // A person born on or after the last day gets no exit, which also keeps the between range
  // non-empty.
  if (p.birth_days >= last) return;
  const double death_risk = p.is_scd ? 0.04 : 0.006;
  // The emigration coin is drawn only when there is no death, so nobody both dies and emigrates.
  if (rng.chance(death_risk)) {
    p.death_days = static_cast<int32_t>(rng.between(p.birth_days, last));
  } else if (rng.chance(0.03)) {
    p.emigration_days = static_cast<int32_t>(rng.between(p.birth_days, last));
  }
}

}  // namespace

int32_t days_of(int32_t year, int32_t month, int32_t day) {
  return static_cast<int32_t>(brindel::Date::from_ymd(year, month, day)->epoch_days());
}

int32_t year_of(int32_t days) {
  return brindel::Date::from_epoch_days(days)->year();
}

std::string date_text(int32_t days) {
  return brindel::Date::from_epoch_days(days)->to_string();
}

ExamplePerson make_person(uint64_t index, uint64_t persons, uint64_t seed) {
  const uint64_t group = index / kGroupSize;
  // Odd stream numbers for groups and even ones for persons keep the two kinds of stream apart.
  ExampleRng group_rng(seed, group * 2 + 1);
  ExampleRng rng(seed, index * 2);
  ExamplePerson p;
  p.index = index;
  p.person_id = id_text('P', index * 7919 + 104729);
  const int32_t group_sex = group_rng.chance(0.5) ? 1 : 2;
  // The group draws come in a fixed order, sex, then slot, then centre, and every member repeats
  // them the same way.
  const uint64_t slot = group_rng.next() % municipality_count(persons);
  const int32_t centre =
      static_cast<int32_t>(group_rng.between(days_of(1995, 1, 1), days_of(2022, 12, 31)));
  p.sex = rng.chance(0.003) ? std::nullopt : std::optional(group_sex);
  // Each member is born within 14 days of the group centre.
  p.birth_days = centre + static_cast<int32_t>(rng.between(-14, 14));
  set_municipality(p, slot);
  // Ids come from persons × 2/3 values, so some persons share a family; the max with 1 prevents
  // modulo by zero for 0 or 1 persons.
  p.family_id = id_text('F', rng.next() % std::max<uint64_t>(persons * 2 / 3, 1));
  p.mother_id = id_text('M', rng.next());
  if (!rng.chance(0.08)) p.father_id = id_text('D', rng.next());
  add_scd(p, rng);
  add_exits(p, rng);
  return p;
}

}  // namespace example_inputs
