/*
 * Drives the built program as a child process for window tests: it starts the executable, connects
 * a client to its socket, and sends it JSON requests through `ask`. It also types and clicks in
 * its window with xdotool and holds the X clipboard through an xclip child. Replies are read back
 * from the "actions" resource tree, and the saved workbook is read back from its file. Pixel
 * helpers compare window captures with an offscreen render: either a whole `OffscreenRenderer` or
 * a status pill whose box and light-pixel mask `expected_pill` works out from a `Harness` frame.
 * `TearDown` stops the xclip owner and the program in that order.
 */
#include "tabrin_window.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "harness.hpp"
#include "testkit/process.hpp"

namespace tabrin::app::testing {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Stops the xclip clipboard owner, closes the client and then ends the program with SIGTERM and a
// 30 s limit, before the base fixture's teardown. The handles are set back to -1 afterwards.
void TabrinWindowTest::TearDown() {
  testkit::stop(xclip_owner_, SIGTERM);
  xclip_owner_ = -1;
  client_.close();
  if (program_ > 0) finish(program_, SIGTERM, 30s);
  program_ = -1;
  WindowFixture::TearDown();
}

// Returns false when `start` gives no positive process id. Otherwise it polls until the client
// connects or the program ends, and the final `connected()` tells those two outcomes apart.
bool TabrinWindowTest::start_serving(const std::string& log, std::chrono::seconds timeout) {
  program_ = start({TABRIN_EXE}, log);
  if (program_ <= 0) return false;
  return testkit::wait_until([&] { return client_.connect(socket_path()) || testkit::ended(program_); }, timeout) &&
         client_.connected();
}

// Each step fails the test with the program's log: endpoint, window, a non-empty sheet list, then
// keyboard focus.
void TabrinWindowTest::open_window(const std::string& log) {
  ASSERT_TRUE(start_serving(log)) << "the endpoint did not appear at " << socket_path() << "; " << this->log(log);
  ASSERT_NE(wait_window(program_), 0u) << "the window did not appear; " << this->log(log);
  std::vector<std::string> sheets;
  ASSERT_TRUE(testkit::wait_until([&] { return !(sheets = sheet_ids()).empty(); }, 120s))
      << "the workbook did not open; " << this->log(log);
  ASSERT_TRUE(focus(program_)) << "the window could not take the keyboard focus; " << this->log(log);
}

// Writes the document's saved bytes to the workbook path, creating the parent directories first.
void TabrinWindowTest::seed_workbook(automerge::Document& doc) const {
  fs::create_directories(workbook_file().parent_path());
  const auto bytes = doc.save();
  std::ofstream(workbook_file(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Indexes the kind names by the enum's integer value, so this array's order has to follow the
// `OperationKind` enumerators.
json TabrinWindowTest::request(const std::string& id, vorn_actions::OperationKind kind,
                               const vorn_actions::EncodedAction& encoded) {
  const char* kinds[] = {"Document", "Effect", "View"};
  return {{"id", id}, {"kind", kinds[static_cast<int>(kind)]}, {"payload_kind", encoded.kind}, {"payload", encoded.payload}};
}

// The counter `asks_` gives each request a unique id, and the reply must be exactly that id with
// result "done".
void TabrinWindowTest::edit(const actions::TabrinAction& action) {
  const std::string id = "edit" + std::to_string(++asks_);
  EXPECT_EQ(ask(request(id, vorn_actions::OperationKind::Document, actions::encode_action(action))),
            json({{"id", id}, {"result", "done"}}));
}

void TabrinWindowTest::go_to(const std::string& ref) {
  const std::string id = "go" + std::to_string(++asks_);
  EXPECT_EQ(ask(request(id, vorn_actions::OperationKind::View,
                        actions::encode_operation(actions::TabrinOperation::GoToCell{ref}))),
            json({{"id", id}, {"result", "done"}}));
}

// Returns an empty list for any reply without a non-empty "resources" array. Sheet ids come from
// the first resource's children with the "tabrin.sheet:" prefix stripped.
std::vector<std::string> TabrinWindowTest::sheet_ids() {
  const json reply = ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}});
  std::vector<std::string> out;
  if (!reply.is_object() || !reply.contains("resources") || reply["resources"].empty()) return out;
  for (const auto& sheet : reply["resources"][0]["children"])
    out.push_back(sheet["id"].get<std::string>().substr(std::string("tabrin.sheet:").size()));
  return out;
}

// Returns the full id of the first child of kind "tabrin.range" found under any sheet, or nullopt
// when there is none.
std::optional<std::string> TabrinWindowTest::selection() {
  const json reply = ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}});
  if (!reply.is_object() || !reply.contains("resources") || reply["resources"].empty()) return std::nullopt;
  for (const auto& sheet : reply["resources"][0]["children"])
    for (const auto& child : sheet["children"])
      if (child["kind"] == "tabrin.range") return child["id"].get<std::string>();
  return std::nullopt;
}

bool TabrinWindowTest::wait_selection(const std::string& range_id) {
  return testkit::wait_until([&] { return selection() == range_id; }, 120s);
}

// An entry starting with '=' is typed literally without the '=', so "=A1" types "A1". Others are
// sent as key names such as "ctrl+c". Both use a 60 ms delay, and the first xdotool failure stops
// the sequence.
bool TabrinWindowTest::keys(const std::vector<std::string>& sequence) {
  for (const auto& k : sequence) {
    const bool ok = k.front() == '=' ? xdotool({"type", "--delay", "60", k.substr(1)}) : xdotool({"key", "--delay", "60", k});
    if (!ok) return false;
  }
  return true;
}

// An empty or missing file, or bytes that automerge cannot load, give nullopt.
std::optional<automerge::Document> TabrinWindowTest::saved_document() const {
  const std::string bytes = testkit::read_file(workbook_file());
  if (bytes.empty()) return std::nullopt;
  auto doc = automerge::Document::load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Polls the saved file until `ready` accepts the document or the timeout passes.
std::optional<automerge::Document> TabrinWindowTest::saved_when(const std::function<bool(automerge::Document&)>& ready,
                                                                std::chrono::seconds timeout) const {
  std::optional<automerge::Document> found;
  testkit::wait_until(
      [&] {
        found = saved_document();
        return found && ready(*found);
      },
      timeout);
  // After a timeout, `found` may still hold the last unready read, so it is cleared here. Callers
  // only get a document that `ready` accepted.
  if (found && !ready(*found)) found.reset();
  return found;
}

// Polls captures until no pixel in the rect differs. The last count goes to `last_difference`,
// with -1 when a capture failed or the rect was out of bounds.
bool TabrinWindowTest::shows(const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect, int* last_difference,
                             int inset, std::chrono::seconds timeout) {
  int differing = -1;
  const bool same = testkit::wait_until(
      [&] {
        const auto shown = capture(program_);
        differing = shown ? differing_pixels(*shown, expected, rect, inset) : -1;
        return differing == 0;
      },
      timeout);
  if (last_difference) *last_difference = differing;
  return same;
}

// Clicks the rect's centre, truncated to whole pixels.
bool TabrinWindowTest::click(const vorn_ui::Rect& r) {
  return WindowFixture::click(program_, static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
}

std::optional<std::string> TabrinWindowTest::clipboard() {
  return testkit::run({"xclip", "-o", "-selection", "clipboard"}, env());
}

// The xclip child keeps owning the clipboard until `TearDown` stops it. The result is true only if
// all bytes were written and the clipboard then reads back the same text.
bool TabrinWindowTest::own_clipboard(const std::string& text) {
  int in[2];
  // Close-on-exec, so that xclip holds no write end of its own input and sees its end.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  xclip_owner_ = testkit::spawn({"xclip", "-i", "-quiet", "-selection", "clipboard"}, env(),
                                {.in = in[0], .err = testkit::kDiscard});
  ::close(in[0]);
  // Closing the write end after this write is what gives xclip its end of input.
  const bool written = ::write(in[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(in[1]);
  // Wait until the clipboard answers with it.
  return testkit::wait_until([&] { return clipboard() == text; }, 60s) && written;
}

// A nonzero inset moves top and left in by `inset` and bottom and right by `inset - 1`. Rect rows
// 10 to 20 with inset 2 compare rows 12 to 18, while inset 0 compares 10 to 19. A pixel counts as
// differing when any channel is off by more than 3 out of 255.
int differing_pixels(const testkit::Pixels& shown, const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect,
                     int inset) {
  int differing = 0;
  const int top = static_cast<int>(rect.top) + inset, bottom = static_cast<int>(rect.bottom) - (inset ? inset - 1 : 0);
  const int left = static_cast<int>(rect.left) + inset, right = static_cast<int>(rect.right) - (inset ? inset - 1 : 0);
  // Returns -1 when the area does not fit inside both the capture and the render.
  if (left < 0 || top < 0 || right > shown.width || bottom > shown.height ||
      right > static_cast<int>(expected.width()) || bottom > static_cast<int>(expected.height()))
    return -1;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const auto got = shown.at(x, y);
      const auto want = expected.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const int w[3] = {static_cast<int>(want.r * 255 + 0.5f), static_cast<int>(want.g * 255 + 0.5f),
                        static_cast<int>(want.b * 255 + 0.5f)};
      if (std::abs(got[0] - w[0]) > 3 || std::abs(got[1] - w[1]) > 3 || std::abs(got[2] - w[2]) > 3) ++differing;
    }
  return differing;
}

// Counts pixels whose channel sum is below 384, inside the rect moved in by 2 at top and left and
// by 1 at bottom and right.
int ink(const testkit::Pixels& shown, const vorn_ui::Rect& rect) {
  int dark = 0;
  for (int y = static_cast<int>(rect.top) + 2; y < static_cast<int>(rect.bottom) - 1; ++y)
    for (int x = static_cast<int>(rect.left) + 2; x < static_cast<int>(rect.right) - 1; ++x) {
      const auto p = shown.at(x, y);
      if (p[0] + p[1] + p[2] < 3 * 128) ++dark;
    }
  return dark;
}

// A pixel is light when its channel sum exceeds 480.
bool light(const std::array<int, 3>& p) { return p[0] + p[1] + p[2] > 3 * 160; }

// Renders the sample with a blank sheet added and `line` as the status at 1280 by 800. It then
// takes the bounding box of pixels below 90 in every channel, with x from 400 and y from 400 to
// 779, and records a row-major light mask over that box.
ExpectedPill expected_pill(const std::string& line) {
  Harness h = Harness::sample();
  h.app->add_sheet(h.doc());  // a blank sheet, as the program opens with no workbook file
  h.frame();
  h.app->set_status(line);
  const vorn_ui::Scene scene = h.frame();
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  EXPECT_TRUE(renderer.render_resilient(scene, h.theme.colors.window));
  const auto at = [&](int x, int y) {
    const auto p = renderer.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return std::array<int, 3>{static_cast<int>(p.r * 255 + 0.5f), static_cast<int>(p.g * 255 + 0.5f),
                              static_cast<int>(p.b * 255 + 0.5f)};
  };
  ExpectedPill pill;
  // The pill sits at the bottom right of the cell area; nothing else there is dark on a blank sheet.
  for (int y = 400; y < 780; ++y)
    for (int x = 400; x < 1280; ++x)
      if (const auto p = at(x, y); p[0] < 90 && p[1] < 90 && p[2] < 90)
        pill.box = {std::min(pill.box.left, x), std::min(pill.box.top, y), std::max(pill.box.right, x + 1),
                    std::max(pill.box.bottom, y + 1)};
  // The mask is filled row by row, left to right, which `text_mismatch` relies on to line up its
  // index.
  for (int y = pill.box.top; y < pill.box.bottom; ++y)
    for (int x = pill.box.left; x < pill.box.right; ++x) {
      pill.text.push_back(light(at(x, y)));
      pill.text_pixels += pill.text.back();
    }
  return pill;
}

// Walks the box in the same row-major order as `expected_pill`, so `i` matches each stored light
// bit.
std::size_t text_mismatch(const testkit::Pixels& shown, const ExpectedPill& pill) {
  std::size_t differing = 0, i = 0;
  for (int y = pill.box.top; y < pill.box.bottom; ++y)
    for (int x = pill.box.left; x < pill.box.right; ++x, ++i)
      if (light(shown.at(x, y)) != pill.text[i]) ++differing;
  return differing;
}

std::optional<testkit::Pixels> grab_pill(const std::string& display, unsigned long window,
                                         const ExpectedPill& pill) {
  // A window id of 0 means there is no window to grab from.
  if (window == 0) return std::nullopt;
  return testkit::grab_window(display, window, pill.box.left, pill.box.top, pill.box.right - pill.box.left,
                              pill.box.bottom - pill.box.top);
}

}  // namespace tabrin::app::testing
