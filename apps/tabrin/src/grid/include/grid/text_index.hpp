// Character (code point) positions against byte offsets. The editing core counts bytes; the
// formula bar, caret stops and pointed references count characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace tabrin::grid {

// The number of characters in the first `byte` bytes of the text (the whole text when beyond it).
std::size_t char_index_of_byte(std::string_view text, std::size_t byte);
// The byte offset where character `index` begins; the text's length when the index lies beyond.
std::size_t byte_of_char_index(std::string_view text, std::size_t index);

}  // namespace tabrin::grid
