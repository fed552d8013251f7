// The real program in its own virtual X display (testkit::WindowFixture), with what the window tests
// ask of it: the window open on its workbook and focused, requests over its endpoint socket, the
// saved workbook, and the window's pixels compared with the same state painted offscreen.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/specs.hpp"
#include "automerge/document.hpp"
#include "testkit/endpoint_client.hpp"
#include "testkit/window_fixture.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/offscreen.hpp"

namespace tabrin::app::testing {

class TabrinWindowTest : public testkit::WindowFixture {
 protected:
  void TearDown() override;

  // Starts the program (its output in `log`), waits for its window and endpoint, then for the
  // workbook to open (its first sheet listed by the endpoint: keys typed before are dropped), and
  // focuses the window. Fails the test (fatally) when any of it does not happen in time.
  void open_window(const std::string& log = "tabrin.log");
  // Starts the program and connects to its endpoint once it serves one, without waiting for the
  // workbook; false when the program ended first or the time ran out.
  bool start_serving(const std::string& log = "tabrin.log", std::chrono::seconds timeout = std::chrono::seconds(120));

  std::filesystem::path socket_path() const { return runtime_dir() / "vorn" / "dev.vorn.tabrin.sock"; }
  std::filesystem::path workbook_file() const { return data_home() / "vorn" / "tabrin" / "workbook.automerge"; }
  // Writes `doc` as the workbook the program opens.
  void seed_workbook(automerge::Document& doc) const;

  // Requests over the endpoint.
  nlohmann::json ask(const nlohmann::json& request, int nth = 0, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    return client_.ask(request, nth, timeout);
  }
  static nlohmann::json request(const std::string& id, vorn_actions::OperationKind kind,
                                const vorn_actions::EncodedAction& encoded);
  void edit(const actions::TabrinAction& action);
  void go_to(const std::string& ref);
  std::vector<std::string> sheet_ids();
  std::optional<std::string> selection();  // the range resource's id
  bool wait_selection(const std::string& range_id);

  // Keys typed into the focused window: names of keys (xdotool's) or, with a leading "=", text.
  bool keys(const std::vector<std::string>& sequence);

  std::optional<automerge::Document> saved_document() const;
  // The saved workbook once `ready` holds for it.
  std::optional<automerge::Document> saved_when(const std::function<bool(automerge::Document&)>& ready,
                                                std::chrono::seconds timeout = std::chrono::seconds(120)) const;

  // Whether the window shows `rect` (`inset` pixels in from its edges) as `expected` paints it,
  // within `timeout`; `last_difference` receives the differing pixels of the last capture (-1: no
  // capture could be taken).
  bool shows(const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect, int* last_difference = nullptr,
             int inset = 0, std::chrono::seconds timeout = std::chrono::seconds(120));
  bool click(const vorn_ui::Rect& r);

  // The clipboard's text as xclip reads it. Tests that use the clipboard add "xclip" to `peers_`.
  std::optional<std::string> clipboard();
  // xclip takes the clipboard with this text and serves it until the test ends (`xclip_owner_`).
  bool own_clipboard(const std::string& text);

  pid_t program_ = -1;
  pid_t xclip_owner_ = -1;
  testkit::EndpointClient client_;
  int asks_ = 0;
};

// Pixels of `rect` (`inset` in from its edges) that differ from the same pixels painted offscreen
// by more than rounding.
int differing_pixels(const testkit::Pixels& shown, const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect,
                     int inset = 0);
// Dark pixels of `rect`, 2 in from its edges: whether text is drawn there.
int ink(const testkit::Pixels& shown, const vorn_ui::Rect& rect);

// Whether a pixel is light enough to be text on the status pill's dark ground.
bool light(const std::array<int, 3>& p);

// The status pill as the program paints it with `line` on a blank sheet of a 1280 × 800 window:
// its box (found by its dark ground) and which of its pixels are light (the text).
struct ExpectedPill {
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  };
  Box box{1280, 800, 0, 0};
  std::vector<bool> text;  // row by row inside the box
  std::size_t text_pixels = 0;
};
ExpectedPill expected_pill(const std::string& line);
// Pixels of the window's pill that differ from the expected one in being text or not.
std::size_t text_mismatch(const testkit::Pixels& shown, const ExpectedPill& pill);
// Only the pixels of the pill's box in `window`: read quickly enough to catch a pill that shows for
// two seconds on a busy machine (a whole window can take longer than that).
std::optional<testkit::Pixels> grab_pill(const std::string& display, unsigned long window,
                                         const ExpectedPill& pill);

}  // namespace tabrin::app::testing
