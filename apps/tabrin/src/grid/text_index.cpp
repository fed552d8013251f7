/*
 * Converts between byte offsets and character counts in UTF-8 text by decoding from the start, so
 * each call is linear in the offset.
 */
#include "grid/text_index.hpp"

#include <algorithm>

#include "model/text.hpp"

namespace tabrin::grid {

std::size_t char_index_of_byte(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte, text.size());
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < end) {
    model::decode_utf8(text, pos);
    ++count;
  }
  return count;
}

std::size_t byte_of_char_index(std::string_view text, std::size_t index) {
  std::size_t pos = 0;
  // Past the last character, the end of the text is returned.
  for (std::size_t i = 0; i < index && pos < text.size(); ++i) model::decode_utf8(text, pos);
  return std::min(pos, text.size());
}

}  // namespace tabrin::grid
