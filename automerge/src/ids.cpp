// Hex text, actors, change hashes, object ids and values.
#include <charconv>
#include <random>

#include "automerge/types.hpp"
#include "automerge/value.hpp"

namespace automerge {

// Each byte becomes two lowercase digits, high nibble first: the byte 0xA7 gives "a7", and an
// empty span gives an empty string.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

namespace {
// Gives the value 0..15 of one hex digit in either case, and -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// An odd length or any non-hex character gives nullopt, while an empty input gives empty Bytes;
// "A7f0" gives {0xa7, 0xf0}.
std::optional<Bytes> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

ActorId random_actor() {
  std::random_device rd;
  ActorId a(16);
  for (std::size_t i = 0; i < a.size(); i += 4) {
    auto v = rd();
    // Each 32-bit draw fills four bytes, low byte first; the loop steps by 4, so the size 16 must
    // stay a multiple of 4.
    for (std::size_t j = 0; j < 4; ++j) a[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
  }
  return a;
}

Result<ActorId> actor_from_hex(std::string_view hex) {
  auto bytes = from_hex(hex);
  // Bad hex and an empty byte string are both refused.
  if (!bytes || bytes->empty()) return make_error("invalid actor id \"" + std::string(hex) + "\"");
  return std::move(*bytes);
}

Result<ChangeHash> hash_from_hex(std::string_view hex) {
  auto bytes = from_hex(hex);
  // Only exactly 32 bytes, that is 64 hex digits, are accepted.
  if (!bytes || bytes->size() != 32) return make_error("invalid change hash \"" + std::string(hex) + "\"");
  ChangeHash h{};
  std::copy(bytes->begin(), bytes->end(), h.begin());
  return h;
}

Result<ObjId> ObjId::parse(std::string_view text) {
  if (text == "_root") return ObjId::root();
  auto fail = [&] { return make_error("invalid object id \"" + std::string(text) + "\""); };
  auto at = text.find('@');
  if (at == std::string_view::npos || at == 0) return fail();
  std::uint64_t counter = 0;
  auto digits = text.substr(0, at);
  // With the leading-zero check, the end check and from_chars refusing signs and overflow, each
  // counter has one spelling: "01@ab" fails, "1@ab" passes, and to_string gives back the same
  // text.
  if (digits.size() > 1 && digits[0] == '0') return fail();
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || counter == 0) return fail();
  auto actor = from_hex(text.substr(at + 1));
  if (!actor || actor->empty()) return fail();
  return ObjId(counter, std::move(*actor));
}

std::string ObjId::to_string() const {
  if (is_root()) return "_root";
  return std::to_string(counter_) + "@" + to_hex(actor_);
}

std::string_view to_string(ObjType type) {
  switch (type) {
    case ObjType::map: return "map";
    case ObjType::list: return "list";
    case ObjType::text: return "text";
    case ObjType::table: return "table";
  }
  // Reached only for a value outside the four enumerators.
  return "map";
}

// Gives nullptr both when the value holds no scalar and when the scalar is another type.
const std::string* Value::as_string() const {
  auto* s = scalar();
  return s ? std::get_if<std::string>(s) : nullptr;
}

const Int* Value::as_int() const {
  auto* s = scalar();
  return s ? std::get_if<Int>(s) : nullptr;
}

const bool* Value::as_bool() const {
  auto* s = scalar();
  return s ? std::get_if<bool>(s) : nullptr;
}

}  // namespace automerge
