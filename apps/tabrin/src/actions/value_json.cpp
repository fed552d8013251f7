// JSON text of actions and operations, in both directions.
#include <array>

#include "actions/action.hpp"
#include "actions/fields.hpp"
#include "actions/json_reader.hpp"
#include "actions/json_writer.hpp"
#include "actions/operation.hpp"

namespace tabrin::actions {
namespace {

// Writes the alternative under names[index], so names must hold one entry per alternative in
// variant order; replacement of invalid UTF-8 is reported only when `replaced` is given.
template <class V>
std::string write_variant(const V& value, std::span<const std::string_view> names, bool* replaced) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  std::visit([&](const auto& v) { w.variant(names[value.value.index()], v); }, value.value);
  if (replaced) *replaced = w.replaced_invalid_utf8();
  return out;
}

// Reads an enumeration of variants: `Value::Variant`'s alternative i is built from a bare name
// (unit variants) or from the member's content.
template <class Value>
common::Result<Value> read_variant(std::string_view bytes, std::string_view enum_name,
                                  std::span<const std::string_view> names) {
  using Variant = typename Value::Variant;
  constexpr std::size_t n = std::variant_size_v<Variant>;
  // An alternative with no fields is a unit variant; the reader uses these flags to know which
  // names may appear as a bare string.
  static constexpr auto unit_flags = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, n>{
        (fields::count(fields::tag<std::variant_alternative_t<I, Variant>>{}) == 0)...};
  }(std::make_index_sequence<n>{});
  try {
    json::Reader reader(bytes);
    Value result;
    auto build = [&](std::size_t index, bool with_content) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
              // Every alternative's code is instantiated, but only the one matching `index` runs;
              // with no content or no fields, it stays default-constructed.
              if (I != index) return;
              using Alt = std::variant_alternative_t<I, Variant>;
              Alt alt{};
              if constexpr (fields::count(fields::tag<Alt>{}) > 0) {
                if (with_content) {
                  reader.record(alt, "struct variant " + std::string(enum_name) +
                                         "::" + std::string(names[I]));
                }
              }
              result.value.template emplace<I>(std::move(alt));
            }(),
            ...);
      }(std::make_index_sequence<n>{});
    };
    reader.variant(
        enum_name, names, [&](std::size_t i) { return unit_flags[i]; },
        [&](std::size_t i) { build(i, false); }, [&](std::size_t i) { build(i, true); });
    reader.finish();
    return result;
  } catch (const json::ReadError& e) {
    return common::make_error(e.message);
  } catch (const std::bad_alloc&) {
    return common::make_error("out of memory while reading the payload");
  }
}

}  // namespace

std::string TabrinAction::serialize() const { return write_variant(*this, kActionNames, nullptr); }

common::Result<std::string> TabrinAction::serialize_exact() const {
  bool replaced = false;
  std::string out = write_variant(*this, kActionNames, &replaced);
  // Unlike serialize, any replaced text makes this fail instead of yielding altered bytes.
  if (replaced) return common::make_error("a text of the action is not valid UTF-8");
  return out;
}

common::Result<TabrinAction> TabrinAction::deserialize(std::string_view bytes) {
  return read_variant<TabrinAction>(bytes, "TabrinAction", kActionNames);
}

std::string TabrinOperation::serialize() const {
  return write_variant(*this, kOperationNames, nullptr);
}

common::Result<std::string> TabrinOperation::serialize_exact() const {
  bool replaced = false;
  std::string out = write_variant(*this, kOperationNames, &replaced);
  if (replaced) return common::make_error("a text of the operation is not valid UTF-8");
  return out;
}

common::Result<TabrinOperation> TabrinOperation::deserialize(std::string_view bytes) {
  return read_variant<TabrinOperation>(bytes, "TabrinOperation", kOperationNames);
}

}  // namespace tabrin::actions
