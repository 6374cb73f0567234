// A descriptive panel points into the rows it is made from: rows that outlive it, or a view
// of such rows, are taken; a temporary list of rows is refused.
#include "tolvane/src/tables/descriptive_panel.hpp"

#include <span>
#include <type_traits>
#include <vector>

namespace tolvane {
namespace {

using Rows = std::vector<PanelRow>;
static_assert(std::is_constructible_v<DescriptivePanel, const Rows&>);
static_assert(std::is_constructible_v<DescriptivePanel, std::span<const PanelRow>>);
static_assert(!std::is_constructible_v<DescriptivePanel, Rows>);
static_assert(!std::is_constructible_v<DescriptivePanel, const Rows>);

}  // namespace
}  // namespace tolvane
