#pragma once
// The 28 columns of cohort_base.arrow in the extract's order, as the example generator writes
// them and the reader tests and benchmarks expect them.
#include "tools/arrow_writer/arrow_table.hpp"

namespace arrow_writer {

const Schema& cohort_base_schema();

}  // namespace arrow_writer
