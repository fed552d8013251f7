// Work that range-heavy built-ins keep for the rest of one recalculation (owned by the
// evaluator, reached through Evaluator::range_memo()).
#pragma once

namespace tabrin::formula {

struct RangeMemo {};

}  // namespace tabrin::formula
