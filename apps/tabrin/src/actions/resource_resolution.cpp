/*
 * Resolves resource ids to Resource values and pages the top-level list. A cell id is parsed and
 * its resource built directly. Sheet and range ids first require the SheetExists callback to
 * confirm the sheet, then build the tree and search it. The workbook id returns the whole tree,
 * and any other id yields nothing.
 */
#include "actions/resource_resolution.hpp"

#include <charconv>

namespace tabrin::actions {
namespace {

using vorn_actions::Resource;

// The workbook grid: columns A to XFD, rows 1 to 1,048,576.
constexpr std::uint32_t kGridColumns = 16'384;
constexpr std::uint32_t kGridRows = 1'048'576;

constexpr std::string_view kSheetPrefix = "tabrin.sheet:";
constexpr std::string_view kRangePrefix = "tabrin.range:";
constexpr std::string_view kCellPrefix = "tabrin.cell:";

// Requires at least one character, every one a decimal digit, and lets from_chars reject values
// too large for 32 bits, so "4294967296" yields nothing.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An empty callback is treated as "no sheet exists".
bool exists(const SheetExists& sheet_exists, std::string_view sheet_id) {
  return sheet_exists && sheet_exists(sheet_id);
}

}  // namespace

// The list holds exactly one entry, the full workbook tree.
std::vector<Resource> build_action_resources(const SelectionActions& selection,
                                             const AnnotationSource& annotations) {
  std::vector<Resource> out;
  out.push_back(resource_tree(selection, annotations));
  return out;
}

// Offers the workbook resource as the only page entry. Any offset other than 0, or a limit of 0,
// gives an empty page.
std::vector<Resource> workbook_resources_page(const SelectionActions& selection, std::size_t offset,
                                              std::size_t limit) {
  std::vector<Resource> out;
  if (offset == 0 && limit >= 1) out.push_back(workbook_resource(selection));
  return out;
}

// Splits the text after the prefix on every colon and requires exactly three parts.
// "tabrin.cell:s1:2:9" gives sheet "s1", column 2 and row 9. A sheet id containing ':' fails, and
// so does a column of 16,384 or more or a row of 1,048,576 or more.
std::optional<CellAddress> parse_cell_resource_id(std::string_view id) {
  if (!id.starts_with(kCellPrefix)) return std::nullopt;
  std::string_view rest = id.substr(kCellPrefix.size());
  std::vector<std::string_view> parts;
  while (true) {
    const auto colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  const auto col = read_u32(parts[1]);
  const auto row = read_u32(parts[2]);
  if (!col || !row || *col >= kGridColumns || *row >= kGridRows) return std::nullopt;
  return CellAddress{std::string(parts[0]), *col, *row};
}

// Searches direct children only and returns the first match, pointing into `parent`.
const Resource* find_child_by_key(const Resource& parent, std::string_view id) {
  for (const auto& child : parent.children) {
    if (child.id == id) return &child;
  }
  return nullptr;
}

// Looks one level deeper, among the children of each child, which is where range resources sit
// under sheets.
const Resource* find_in_resource_children(const Resource& parent, std::string_view id) {
  for (const auto& child : parent.children) {
    if (const Resource* found = find_child_by_key(child, id)) return found;
  }
  return nullptr;
}

std::optional<Resource> find_resource(const SelectionActions& selection,
                                      const AnnotationSource& annotations,
                                      const SheetExists& sheet_exists, std::string_view id) {
  // A cell needs only its own resource; building the tree for it would change nothing.
  if (id.starts_with(kCellPrefix)) {
    const auto cell = parse_cell_resource_id(id);
    if (!cell || !exists(sheet_exists, cell->sheet_id)) return std::nullopt;
    return cell_resource(cell->sheet_id, cell->col, cell->row);
  }
  if (id == kWorkbookId) return resource_tree(selection, annotations);
  if (id.starts_with(kSheetPrefix)) {
    const std::string_view sheet_id = id.substr(kSheetPrefix.size());
    if (!exists(sheet_exists, sheet_id)) return std::nullopt;
    const Resource root = resource_tree(selection, annotations);
    // The returned pointer refers into the local tree, so the match is copied out before the tree
    // is destroyed.
    if (const Resource* sheet = find_child_by_key(root, id)) return *sheet;
    return std::nullopt;
  }
  if (id.starts_with(kRangePrefix)) {
    const std::string_view rest = id.substr(kRangePrefix.size());
    // The sheet id is the text up to the first colon, because a range id continues with the range
    // label.
    if (!exists(sheet_exists, rest.substr(0, rest.find(':')))) return std::nullopt;
    // Only the range child is wanted: the tree without charts and comments holds it unchanged.
    const Resource root = resource_tree(selection, {});
    if (const Resource* range = find_in_resource_children(root, id)) return *range;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tabrin::actions
