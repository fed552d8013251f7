// A TabrinApp with a live document, driven frame by frame the way the runtime drives it (update,
// layout, paint) in a 1280 × 800 window, without a window.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tabrin_app.hpp"
#include "grid/types.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace tabrin::app::testing {

// Points the settings file at an empty folder so that every test sees the default locale.
void use_default_locale();

struct Harness {
  vorn_ui::State state;
  std::unique_ptr<TabrinApp> app;
  vorn_ui::Theme theme = vorn_ui::Theme::light();
  vorn_ui::TextRenderer text;
  double width = 1280;
  double height = 800;

  // Screenshot-style: persistence off, so the sample workbook opens on the first frame.
  static Harness sample();
  // Persistence on with the given platform (no path: the load cannot start).
  static Harness with_platform(persistence::Coordinator::Platform platform);
  // Opens the given document as it is (persistence off: nothing is written or read).
  static Harness with_document(automerge::Document doc);

  automerge::Document& doc() { return state.doc(); }
  // One frame: update, layout and paint. Returns the painted scene.
  vorn_ui::Scene frame();
  // Typed inputs as the grid hands them over.
  void type(std::vector<grid::GridInput> inputs);
  void type_at(std::string_view ref, std::string text);
  // Formatted value text of a cell of the active sheet as the sheet record holds it.
  std::optional<std::string> shown(std::string_view ref) const;
  double number(std::string_view ref) const;
  model::CellFormat format(std::string_view ref) const;
  std::string raw(std::string_view ref) const;
};

}  // namespace tabrin::app::testing
