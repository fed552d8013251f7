// The grid of the active sheet as the user sees it: cached copies of the sheet's cells, the
// selection, the open cell editor, scrolling, zoom, column and row sizes, and the screen geometry
// that turns cells into rectangles and points into cells. It never touches the document: edits
// leave it as GridInput entries that the shell applies, and a finished fill-handle drag as a
// FillRequest the shell takes.
//
// All positions are in screen units (the runtime's pixels divided by its text scale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/cell_index.hpp"
#include "formula/value.hpp"
#include "formula/value_map.hpp"
#include "grid/metrics.hpp"
#include "grid/types.hpp"
#include "model/cell_format.hpp"
#include "model/cell_ref.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_edit.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace tabrin::grid {

// The three cell caches of the active sheet.
using CellInputs = formula::RawInputs;
using CellFormats = std::unordered_map<model::CellPos, model::CellFormat, formula::CellPosHash>;
using CellValues = formula::ValueMap;

// Caret motions of GridView::move_caret.
enum class CaretMotion : std::uint8_t { Left, Right, LineStart, LineEnd };

struct GridView {
  // ---- State (public: the shell reads the flags and the request; tests set up scenes) ----
  std::optional<std::size_t> point_start;  // character where the pointed reference begins
  std::size_t point_length = 0;            // its length in characters, while point_start is set
  std::vector<double> column_x;            // left edge of every column from column A; extent + 1
  std::vector<double> row_y;               // top edge of every row from row 1; extent + 1
  std::vector<GridRange> extra_ranges;     // selected ranges besides the primary one, oldest first
  std::optional<CellEditor> editor;
  std::optional<ResizeDrag> resize_drag;
  std::optional<ScrollbarDrag> scrollbar_drag;
  std::unordered_map<std::uint32_t, double> column_widths;  // set by the user, unzoomed
  std::unordered_map<std::uint32_t, double> auto_widths;    // measured, in screen units
  std::unordered_map<std::uint32_t, double> row_heights;    // set by the user, unzoomed
  CellValues values;
  CellInputs inputs;
  CellFormats formats;
  vorn_ui::Rect bounds;  // the grid's screen rectangle, set by the shell's layout
  double zoom = 1.0;
  double scroll_x = 0;
  double scroll_y = 0;
  model::CellPos anchor;
  model::CellPos cursor;
  vorn_ui::Point pointer;
  model::CellPos pointed_cell;
  GridMetrics metrics;
  FillDrag fill_drag;
  std::optional<FillRequest> fill_request;
  std::uint32_t extent_columns = 48;
  std::uint32_t extent_rows = 200;
  bool selecting = false;
  bool pointing = false;
  bool formula_view = false;
  bool layout_dirty = true;
  bool dirty = true;
  std::uint64_t cells_installed = 0;  // counts installs and updates, so caches over the cells can tell
  // What the automatic widths were worked out from, so that an update of a few cells measures
  // only those: each measured cell's text width (cells with no text left out), the widest per
  // column before clamping, the mode they were measured in, and the cells changed since.
  std::unordered_map<model::CellPos, double, formula::CellPosHash> measured_cells;
  std::unordered_map<std::uint32_t, double> measured_columns;
  bool measured_formula_view = false;
  std::vector<model::CellPos> cells_to_measure;
  // Where the open editor's characters fall, measured again only when its text or the room for it
  // changes.
  vorn_ui::CaretOffsetCache editor_offsets;

  GridView();

  // ---- Sheet, metrics, zoom ----
  // Replaces the cell caches and grows the extent to cover every input (saturating at the sheet's
  // edge); selection, scroll, zoom and sizes survive.
  void install_sheet(CellInputs new_inputs, CellFormats new_formats, CellValues new_values);
  // The same after an edit that changed only the cells at `changed` (their inputs, formats or
  // values): the extent grows over those cells alone and the next paint measures only them for
  // the automatic widths. Leaves exactly what install_sheet leaves once painted.
  void update_cells(CellInputs new_inputs, CellFormats new_formats, CellValues new_values,
                    std::span<const model::CellPos> changed);
  // Sets the zoom from the runtime's text scale (non-finite gives 1, else clamped to 0.5 to 4).
  void build_layout(double zoom_request);
  void set_metrics(const GridMetrics& new_metrics);
  void relayout();
  template <class Each>
  void reach_cells(Each each);  // grows the extent to reach the cells given (geometry.cpp)

  // ---- Geometry ----
  double column_width(std::uint32_t col) const;
  double row_height(std::uint32_t row) const;
  double column_left(std::uint32_t col) const;  // from column A, unscrolled
  double row_top(std::uint32_t row) const;      // from row 1, unscrolled
  double default_row_height() const;
  double row_header_width() const;      // screen x of the row header's right edge
  double column_header_height() const;  // screen y of the column header's bottom edge
  vorn_ui::Rect body_rect() const;
  bool has_cell_area() const;
  vorn_ui::Rect cell_rect(std::uint32_t col, std::uint32_t row) const;
  std::optional<model::CellPos> cell_at_point(double x, double y) const;
  std::vector<std::uint32_t> visible_columns() const;
  std::vector<std::uint32_t> visible_rows() const;
  double max_scroll_x() const;
  double max_scroll_y() const;
  void clamp_scroll();
  void scroll_into_view();

  // ---- Selection ----
  void set_cursor(std::int32_t dc, std::int32_t dr, bool extend);
  // The three below refuse a cell beyond XFD1048576 and return false, changing nothing.
  bool select_cell(std::uint32_t col, std::uint32_t row);
  bool select_range(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1);
  bool add_range(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1);
  void select_used_range();
  std::vector<GridRange> selected_ranges() const;
  // Every selected cell once: ranges in order, rows top to bottom, columns left to right. At most
  // `max_cells` of them (a selection can cover the whole sheet).
  std::vector<model::CellPos> selected_cells(std::size_t max_cells = SIZE_MAX) const;
  // The selected cells that hold an input, in the order of selected_cells, found from the inputs
  // rather than by visiting every selected position.
  std::vector<model::CellPos> selected_filled_cells() const;
  // How many distinct cells the selection covers, counted without visiting them.
  std::uint64_t selected_cell_count() const;
  CellRect selection_bounds() const;
  std::string selection_label() const;

  // ---- Cells ----
  std::string cell_raw(std::uint32_t col, std::uint32_t row) const;
  model::CellFormat cell_format(std::uint32_t col, std::uint32_t row) const;
  formula::Value cell_value(std::uint32_t col, std::uint32_t row) const;
  std::string raw_text_at() const;
  std::optional<std::string> active_formula() const;

  // ---- Keyboard and cell editor ----
  bool handle_key(const vorn_ui::KeyEvent& event, vorn_ui::Modifiers mods, std::vector<GridInput>& out);
  void begin_edit(std::optional<std::string> text);
  void edit_active_cell();
  bool edit_cell_at(double x, double y);
  void commit_edit(std::vector<GridInput>& out);
  // Closes the editor without emitting anything (Escape).
  void cancel_edit();
  void insert_text(std::string_view text);
  void move_caret(CaretMotion motion, bool extend);
  void select_all_editor_text();
  void set_editor_caret(std::size_t char_index, bool extend);
  std::optional<std::string> editor_selected_text() const;
  std::optional<std::string> cut_editor_selection();
  void paste_into_editor(std::string_view text);
  std::optional<std::size_t> editor_caret_char() const;
  std::optional<std::pair<std::size_t, std::size_t>> editor_selection_chars() const;
  bool editing_formula() const;
  // Pointing and filling ignore a cell beyond XFD1048576.
  void insert_reference(std::uint32_t col, std::uint32_t row);
  void point_at(std::uint32_t col, std::uint32_t row);
  // Puts `reference` in place of the pointed reference, or at the caret (replacing a selection)
  // when none is being pointed at; the text after it stays. Needs an open editor.
  void place_pointed_reference(std::string_view reference);
  void apply_edit(const vorn_ui::text_edit::Edit& edit);

  // ---- Pointer and scrolling ----
  // Primary-button press; `extend` is Shift, `add` Control or Super.
  bool handle_pointer(double x, double y, bool extend, bool add, std::vector<GridInput>& out);
  bool handle_pointer_move(double x, double y);
  void finish_drag();
  void scroll_by(double dx, double dy);
  void fill_to(std::uint32_t col, std::uint32_t row);
  vorn_ui::Rect horizontal_track() const;
  vorn_ui::Rect vertical_track() const;
  vorn_ui::Rect scrollbar_thumb(Axis axis) const;
  std::optional<vorn_ui::Rect> fill_handle_rect() const;

  // ---- Painting ----
  void paint(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer, const vorn_ui::Colors& colors);
  void draw_cell_text(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer, const vorn_ui::Rect& rect,
                      std::string_view text, vorn_ui::Color color, float font_size, double line_height,
                      bool right_aligned) const;
};

}  // namespace tabrin::grid
