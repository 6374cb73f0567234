#include "tolvane/src/panel/panel_builder.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace tolvane {
namespace {

struct YearSpan {
  int32_t lo = 0;
  int32_t hi = 0;
};

std::optional<YearSpan> span_of(const std::vector<int32_t>& years) {
  if (years.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(years.begin(), years.end());
  return YearSpan{*lo, *hi};
}

// Follow-up days of the year, or none when the year lies wholly outside follow-up.
// A year beyond the calendar's range falls back to the index date for its bounds.
std::optional<double> year_fraction(int32_t year, brindel::Date index_date,
                                    std::optional<brindel::Date> end_date) {
  const brindel::Date start =
      std::max(brindel::Date::from_ymd(year, 1, 1).value_or(index_date), index_date);
  brindel::Date end = brindel::Date::from_ymd(year, 12, 31).value_or(index_date);
  if (end_date) end = std::min(end, *end_date);
  if (end < start) return std::nullopt;
  return static_cast<double>(end.days_since(start) + 1) / 365.0;
}

struct FollowUpWindow {
  int64_t first = 0;
  int64_t last = -1;
  std::optional<brindel::Date> end_date;
};

FollowUpWindow window_of(const PopulationMember& member, YearSpan span, int32_t follow_up_years,
                         const FollowUpMap& follow_up) {
  const int64_t index_year = member.index_date.year();
  FollowUpWindow w;
  w.first = std::max<int64_t>(index_year, span.lo);
  // 64-bit: a huge follow-up length must not wrap around.
  w.last = std::min<int64_t>(span.hi, index_year + follow_up_years - 1);
  const FollowUpDates* dates = follow_up.find(member.person_id());
  if (dates != nullptr && dates->end_date) {
    w.end_date = dates->end_date;
    w.last = std::min<int64_t>(w.last, w.end_date->year());
  }
  return w;
}

void append_member_rows(const PopulationMember& member, YearSpan span, int32_t follow_up_years,
                        const FollowUpMap& follow_up, const WeightedCostMap& costs,
                        std::vector<PanelRow>& rows) {
  const FollowUpWindow w = window_of(member, span, follow_up_years, follow_up);
  if (w.last < w.first) return;
  const int32_t index_year = member.index_date.year();
  const WeightedCostMap::PersonEntries person_costs = costs.entries_of(member.person_id());
  // The window lies within [lo, hi], so every year fits 32 bits.
  for (int64_t y64 = w.first; y64 <= w.last; ++y64) {
    const auto y = static_cast<int32_t>(y64);
    const std::optional<double> fraction = year_fraction(y, member.index_date, w.end_date);
    if (!fraction) continue;
    PanelRow row;
    row.member = &member;
    row.cost = person_costs.find(y);
    row.year_fraction = *fraction;
    row.year = y;
    row.index_year = index_year;
    rows.push_back(row);
  }
}

}  // namespace

size_t panel_reservation(size_t members, const std::vector<int32_t>& analysis_years,
                         int32_t follow_up_years) {
  constexpr size_t kMaxReservedRows = size_t{1} << 27;
  const std::optional<YearSpan> span = span_of(analysis_years);
  if (!span) return 0;
  const int64_t span_years = int64_t{span->hi} - span->lo + 1;
  const auto per_member = static_cast<size_t>(std::clamp<int64_t>(follow_up_years, 1, span_years));
  if (members > kMaxReservedRows / per_member) return kMaxReservedRows;
  return members * per_member;
}

// A member's rows depend on nothing but the member, and finding its follow-up dates and cost
// entries waits on memory, so blocks of members are turned into rows side by side and
// appended in member order. A few blocks per worker at most are held at a time.
void append_panel_rows(brindel::LastingRef<std::vector<PopulationMember>> member_list,
                       const std::vector<int32_t>& analysis_years, int32_t follow_up_years,
                       const FollowUpMap& follow_up, brindel::LastingRef<WeightedCostMap> costs,
                       std::vector<PanelRow>& rows, brindel::WorkerPool& pool) {
  const std::span<const PopulationMember> members(member_list.get());
  const std::optional<YearSpan> span = span_of(analysis_years);
  if (!span) return;
  constexpr size_t kBlock = size_t{1} << 12;
  const size_t blocks = (members.size() + kBlock - 1) / kBlock;
  brindel::run_with_lookahead(
      pool, blocks, 2 * size_t{pool.workers()},
      [&](size_t b) {
        const std::span<const PopulationMember> block =
            members.subspan(b * kBlock, std::min(kBlock, members.size() - b * kBlock));
        return [&, block] {
          std::vector<PanelRow> out;
          for (const PopulationMember& member : block) {
            append_member_rows(member, *span, follow_up_years, follow_up, costs, out);
          }
          return out;
        };
      },
      [&](const std::vector<PanelRow>& block_rows) {
        rows.insert(rows.end(), block_rows.begin(), block_rows.end());
      });
}

std::vector<PanelRow> build_panel_rows(brindel::LastingRef<std::vector<PopulationMember>> members,
                                       const std::vector<int32_t>& analysis_years,
                                       int32_t follow_up_years, const FollowUpMap& follow_up,
                                       brindel::LastingRef<WeightedCostMap> costs,
                                       brindel::WorkerPool& pool) {
  std::vector<PanelRow> rows;
  rows.reserve(panel_reservation(members->size(), analysis_years, follow_up_years));
  append_panel_rows(members, analysis_years, follow_up_years, follow_up, costs, rows, pool);
  return rows;
}

}  // namespace tolvane
