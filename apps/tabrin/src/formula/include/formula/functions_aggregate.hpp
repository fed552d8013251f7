// Folds over numbers that the aggregate functions share with the drawing code.
#pragma once

#include <span>

namespace tabrin::formula {

// The largest (smallest) of `start` and `numbers`; a NaN never wins.
double fold_max(std::span<const double> numbers, double start);
double fold_min(std::span<const double> numbers, double start);

}  // namespace tabrin::formula
