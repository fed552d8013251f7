// The palette's global search: providers are asked on the search thread, their hits listed under
// the matching commands, grouped and ranked as the providers give them; answers to a query the
// user has typed past are dropped; a provider that throws gives no hits and breaks nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vorn_ui/command_palette.hpp"
#include "vorn_ui/search_worker.hpp"

namespace {

using namespace vorn_ui;
using namespace std::chrono_literals;
using search::SearchProvider;
using search::SearchResult;
using vorn_actions::ActionAddress;
using widget::command_palette::PaletteRow;

Event ch(std::string text) { return KeyEvent{std::move(text), std::nullopt, false, KeyState::Pressed}; }
Event key(NamedKey k) { return KeyEvent{k, std::nullopt, false, KeyState::Pressed}; }

// Holds every search until opened, and counts the searches that reached it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;
  void pass() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  bool wait_entered(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return entered >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Hits for every entry whose text holds the query, in the order given (the provider's ranking),
// whatever the limit. With `echo` each search also answers one hit titled after its query.
class FakeProvider final : public SearchProvider {
 public:
  FakeProvider(std::string name, std::vector<std::string> titles, bool throws = false,
               std::shared_ptr<Gate> gate = nullptr, bool echo = false)
      : name_(std::move(name)), titles_(std::move(titles)), throws_(throws), gate_(std::move(gate)), echo_(echo) {}
  std::string name() const override { return name_; }
  std::vector<SearchResult> search_limited(std::string_view query, std::size_t) const override {
    if (gate_) gate_->pass();
    if (throws_) throw std::runtime_error("index is broken");
    std::vector<SearchResult> out;
    if (echo_) out.emplace_back(SearchResult::action_key(ActionAddress{"echo", "open"}), "Echo", "for " + std::string(query));
    for (const auto& t : titles_)
      if (t.find(query) != std::string::npos)
        out.emplace_back(SearchResult::action_key(ActionAddress{name_ + ":" + t, "open"}), name_ + " group", t);
    return out;
  }
  search::QueryPage query_page(std::string_view, std::size_t, std::size_t) const override { return {}; }

 private:
  std::string name_;
  std::vector<std::string> titles_;
  bool throws_;
  std::shared_ptr<Gate> gate_;
  bool echo_;
};

CommandEntry command(std::string id, std::string label) {
  CommandEntry e;
  e.label = std::move(label);
  e.detail = "Workbook";
  e.address = {"wb", std::move(id)};
  e.input = vorn_actions::FixedInput{vorn_actions::EncodedAction{"demo.action", "{}"}};
  return e;
}

// The palette's rows as texts: "command:<label>", "group:<provider>", "hit:<title>".
std::vector<std::string> describe(const CommandPalette& p) {
  std::vector<std::string> out;
  const auto commands = p.visible_entries();
  for (const PaletteRow& r : p.rows()) {
    switch (r.kind) {
      case PaletteRow::Kind::Command: out.push_back("command:" + commands[r.entry]->label); break;
      case PaletteRow::Kind::Group: out.push_back("group:" + p.search_hits()[r.entry].provider); break;
      case PaletteRow::Kind::Hit: out.push_back("hit:" + p.search_hits()[r.entry].hits[r.hit].title); break;
    }
  }
  return out;
}

// Polls the palette the way a frame does until its search has answered.
bool settle(CommandPalette& p) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    p.poll_search();
    if (!p.search_pending()) return true;
    std::this_thread::yield();
  }
  return false;
}

void type(CommandPalette& p, const std::string& text) {
  for (char c : text) p.handle_event(ch(std::string(1, c)), 0);
}

TEST(PaletteSearch, HitsAreListedUnderTheCommandsGroupedAndRankedByProvider) {
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"commands then each provider's hits in its own order", "a",
       {"command:Rename sheet", "group:Cells", "hit:Plan total", "hit:Annual", "group:Sheets", "hit:Sales plan"}},
      {"only hits: the throwing provider and a provider without hits add no group", "Annual",
       {"group:Cells", "hit:Annual"}},
      {"nothing anywhere", "zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandPalette p = CommandPalette::commands();
    p.push(command("rename", "Rename sheet"));
    p.push(command("delete", "Delete sheet"));
    std::vector<std::unique_ptr<SearchProvider>> providers;
    providers.push_back(std::make_unique<FakeProvider>("Cells", std::vector<std::string>{"Plan total", "Annual", "Zero"}));
    providers.push_back(std::make_unique<FakeProvider>("Broken", std::vector<std::string>{"Annual"}, true));
    providers.push_back(std::make_unique<FakeProvider>("Sheets", std::vector<std::string>{"Sales plan"}));
    p.set_search_providers(std::move(providers));
    p.open();
    type(p, c.query);
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(describe(p), c.rows);
  }
}

TEST(PaletteSearch, ChoosingAHitAsksToOpenWhatItNames) {
  CommandPalette p = CommandPalette::commands();
  p.push(command("rename", "Rename sheet"));
  std::vector<std::unique_ptr<SearchProvider>> providers;
  providers.push_back(std::make_unique<FakeProvider>("Cells", std::vector<std::string>{"Budget!B3", "Budget!C9"}));
  p.set_search_providers(std::move(providers));
  p.open();
  type(p, "Budget");
  ASSERT_TRUE(settle(p));
  ASSERT_EQ(describe(p), (std::vector<std::string>{"group:Cells", "hit:Budget!B3", "hit:Budget!C9"}));
  // The caption cannot be chosen: the cursor starts on the first hit, and arrows skip the caption.
  EXPECT_EQ(p.cursor(), 1u);
  p.handle_event(key(NamedKey::ArrowDown), 0);
  EXPECT_EQ(p.cursor(), 2u);
  p.handle_event(key(NamedKey::ArrowDown), 0);  // wraps past the caption
  EXPECT_EQ(p.cursor(), 1u);
  p.handle_event(key(NamedKey::ArrowUp), 0);
  EXPECT_EQ(p.cursor(), 2u);
  p.handle_event(key(NamedKey::Enter), 0);
  EXPECT_FALSE(p.is_open());
  auto request = p.take_request();
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->resolve);
  EXPECT_EQ(request->address, (ActionAddress{"Cells:Budget!C9", "open"}));
  EXPECT_EQ(request->kind, vorn_actions::OperationKind::View);
  EXPECT_EQ(request->label, "Budget!C9");
  EXPECT_TRUE(request->encoded.payload.empty());
  // Reopened, the old hits are gone until a new query answers.
  p.open();
  EXPECT_TRUE(p.search_hits().empty());
  EXPECT_EQ(describe(p), (std::vector<std::string>{"command:Rename sheet"}));
}

// A query answered after the user typed on is dropped; only the answer to the latest text shows.
TEST(PaletteSearch, AnswersToAnOlderQueryAreDropped) {
  auto gate = std::make_shared<Gate>();
  CommandPalette p = CommandPalette::commands();
  std::vector<std::unique_ptr<SearchProvider>> providers;
  providers.push_back(std::make_unique<FakeProvider>("Echo", std::vector<std::string>{}, false, gate, true));
  p.set_search_providers(std::move(providers));
  p.open();
  type(p, "a");
  ASSERT_TRUE(gate->wait_entered(1));  // the search for "a" is under way
  type(p, "b");
  EXPECT_TRUE(p.search_pending());
  gate->release();
  ASSERT_TRUE(settle(p));
  EXPECT_EQ(describe(p), (std::vector<std::string>{"group:Echo", "hit:for ab"}));
  // Backspace to "a": the hits for "ab" go at once, the new answer replaces them.
  p.handle_event(key(NamedKey::Backspace), 0);
  EXPECT_TRUE(p.search_hits().empty());
  ASSERT_TRUE(settle(p));
  EXPECT_EQ(describe(p), (std::vector<std::string>{"group:Echo", "hit:for a"}));
}

TEST(SearchWorker, GenerationsAndBlankQueries) {
  auto gate = std::make_shared<Gate>();
  search::SearchWorker worker("test-search", 2);
  std::vector<std::unique_ptr<SearchProvider>> providers;
  providers.push_back(std::make_unique<FakeProvider>("Echo", std::vector<std::string>{"x1", "x2", "x3"}, false, gate, true));
  worker.set_providers(std::move(providers));
  const auto first = worker.query("q");
  ASSERT_TRUE(gate->wait_entered(1));
  const auto second = worker.query("x");
  EXPECT_GT(second, first);
  gate->release();
  std::optional<search::SearchAnswer> answer;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!answer && std::chrono::steady_clock::now() < deadline) answer = worker.take_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->generation, second);
  EXPECT_EQ(answer->query, "x");
  ASSERT_EQ(answer->groups.size(), 1u);
  // The worker's limit holds whatever the provider returns (four hits here).
  ASSERT_EQ(answer->groups[0].hits.size(), 2u);
  EXPECT_EQ(answer->groups[0].hits[0].title, "for x");
  EXPECT_EQ(answer->groups[0].hits[1].title, "x1");
  EXPECT_FALSE(worker.take_answer());  // taken once
  EXPECT_FALSE(worker.pending());
  // A blank query asks nothing and leaves nothing pending.
  worker.query("   ");
  EXPECT_FALSE(worker.pending());
  EXPECT_FALSE(worker.take_answer());
}

}  // namespace
