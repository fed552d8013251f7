// The one text every view shows for a computed value: grid cells, the status line's sum and
// average, copied text, accessibility labels and exported cell texts.
#pragma once

#include <string>

#include "model/value.hpp"
#include "model/cell_format.hpp"

namespace tabrin::model {

// Texts, booleans and errors show as themselves whatever the format; numbers by the format's
// kind, with its own currency, date style or time style.
std::string format_value(const Value& value, CellFormat format);

// A number by the format's kind (the number case of format_value).
std::string format_number_as(double x, CellFormat format);

}  // namespace tabrin::model
