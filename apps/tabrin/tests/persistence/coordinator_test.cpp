#include "persistence/coordinator.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <new>

#include "doc/reader.hpp"
#include "persistence/workbook_lock.hpp"
#include "testkit/peers.hpp"
#include "testkit/process.hpp"

namespace tabrin::persistence {
namespace {

namespace fs = std::filesystem;
using Clock = Coordinator::Clock;

// Runs workers inline so every result is waiting by the next poll; time moves only when told.
class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabrin-coordinator-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ / "vorn" / "tabrin" / "workbook.automerge";
  }
  void TearDown() override { fs::remove_all(dir_); }

  Coordinator::Platform platform() {
    Coordinator::Platform p;
    p.path = [this]() -> std::optional<fs::path> { return path_; };
    p.spawn = [this](std::string name, std::move_only_function<void()> body) -> std::expected<void, std::string> {
      thread_names_.push_back(name);
      if (spawn_error_) return std::unexpected(*spawn_error_);
      if (!drop_jobs_) body();
      return {};
    };
    p.now = [this] { return now_; };
    return p;
  }

  PollResult poll(Coordinator& c, automerge::Document& live, bool ready) {
    return c.poll(live, ready, status_, [this](automerge::Document&, automerge::Document&) {
      ++imports_;
      return import_result_;
    });
  }

  // Starts the load and takes its result, as the first frames do.
  PollResult open(Coordinator& c, automerge::Document& live) {
    EXPECT_TRUE(c.start_load(live, status_).has_value()) << status_;
    EXPECT_EQ(status_, "Loading workbook…");
    return poll(c, live, false);
  }

  static void put(automerge::Document& document, std::string key, std::string value) {
    ASSERT_TRUE(document.put(automerge::ObjId::root(), key, automerge::ScalarValue(std::move(value))));
  }

  fs::path dir_, path_;
  std::string status_ = "Ready";
  Clock::time_point now_{std::chrono::seconds(1000)};
  std::optional<std::string> spawn_error_;
  bool drop_jobs_ = false;
  int imports_ = 0;
  common::Result<void> import_result_;
  std::vector<std::string> thread_names_;
};

TEST_F(CoordinatorTest, MissingFileOpensBlankThenFirstSaveCreatesIt) {
  Coordinator c(platform());
  automerge::Document live;
  auto opened = open(c, live);
  EXPECT_EQ(opened.open, OpenRequest::WithoutLoadedHeads);
  EXPECT_EQ(status_, "Loading workbook…") << "a missing file is no failure";

  c.start_save(live, true, status_);
  EXPECT_FALSE(c.job_running()) << "nothing changed since the (empty) file state";
  put(live, "a", "1");
  status_ = "Ready";
  c.start_save(live, true, status_);
  ASSERT_TRUE(c.job_running());
  EXPECT_EQ(c.pending().kind, PendingKind::Save);
  EXPECT_EQ(poll(c, live, true).open, OpenRequest::None);
  EXPECT_EQ(status_, "Ready") << "an uneventful save leaves the status alone";
  EXPECT_EQ(c.saved_heads(), live.heads());
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(thread_names_, (std::vector<std::string>{"tabrin-persistence-load", "tabrin-persistence-save"}));
  EXPECT_EQ(c.generation(), 2u);
}

TEST_F(CoordinatorTest, SavedFileMergesIntoEmptyLiveDocument) {
  {
    Coordinator first(platform());
    automerge::Document live;
    open(first, live);
    put(live, "kept", "yes");
    first.start_save(live, true, status_);
    poll(first, live, true);
  }
  Coordinator c(platform());
  automerge::Document live;
  const automerge::ActorId actor = live.actor();
  auto opened = open(c, live);
  ASSERT_EQ(opened.open, OpenRequest::WithLoadedHeads);
  EXPECT_EQ(opened.loaded_heads, live.heads());
  auto value = live.get(automerge::ObjId::root(), "kept");
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(*(*value)->as_string(), "yes");
  EXPECT_EQ(imports_, 0);

  // The opened document is the file's history under the window's own actor: the next edit is one
  // more change on top of the file's, and the whole saves and loads back.
  EXPECT_EQ(live.actor(), actor);
  EXPECT_EQ(live.change_count(), 1u);
  put(live, "typed", "later");
  const auto heads = live.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads, opened.loaded_heads);
  EXPECT_EQ(live.actor(), actor);
  EXPECT_EQ(live.change_count(), 2u);
  auto reloaded = automerge::Document::load(live.save());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->heads(), heads);
}

// When another client wrote first, the file's cells come in as new sheets, and nothing else of it
// (settings, colours, charts, comments, identities): whether the import works or not, the file is
// kept aside by the next save instead of being replaced by the live document.
TEST_F(CoordinatorTest, LiveHistoryImportsTheLoadedFileAndKeepsIt) {
  automerge::Document saved;
  put(saved, "from", "file");
  const auto bytes = saved.save();
  const std::string content(bytes.begin(), bytes.end());
  const common::Result<void> outcomes[] = {{}, common::make_error("too many sheets")};
  for (const auto& outcome : outcomes) {
    SCOPED_TRACE(outcome ? "imported" : "import failed");
    fs::remove_all(dir_);
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << content;
    imports_ = 0;
    status_ = "Ready";
    Coordinator c(platform());
    automerge::Document live;
    ASSERT_TRUE(c.start_load(live, status_).has_value());
    put(live, "typed", "early");  // another client wrote before the load finished
    import_result_ = outcome;
    auto opened = poll(c, live, false);
    EXPECT_EQ(opened.open, OpenRequest::WithoutLoadedHeads);
    EXPECT_EQ(imports_, 1);
    EXPECT_EQ(status_, outcome ? "Loading workbook…" : "Could not import saved workbook: too many sheets");
    EXPECT_EQ(c.load_base_heads(), live.heads());
    EXPECT_TRUE(c.file_unreadable()) << "the file's content is not all in the live document";

    now_ += std::chrono::seconds(1);
    c.start_save(live, true, status_);
    poll(c, live, true);
    EXPECT_TRUE(status_.starts_with("Workbook saved; the unreadable file was kept as ")) << status_;
    const auto aside = path_.parent_path() / status_.substr(status_.rfind(' ') + 1);
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << aside;
  }
}

// A pipe (or a device, or a folder) at the workbook's path is no workbook: the load refuses it
// without reading, and no save moves it aside or writes into it.
TEST_F(CoordinatorTest, WhatIsNoFileIsNeitherReadNorReplaced) {
  fs::create_directories(path_.parent_path());
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  Coordinator c(platform());
  automerge::Document live;
  EXPECT_EQ(open(c, live).open, OpenRequest::WithoutLoadedHeads);
  EXPECT_EQ(status_, "Could not load saved workbook: could not read saved workbook: " + path_.string() +
                         " is a named pipe, not a workbook file");
  EXPECT_FALSE(c.file_unreadable());

  put(live, "a", "1");
  now_ += std::chrono::seconds(1);
  c.start_save(live, true, status_);
  poll(c, live, true);
  EXPECT_TRUE(status_.starts_with("Could not save workbook: ")) << status_;
  EXPECT_TRUE(fs::is_fifo(path_));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"workbook.automerge"}) << "nothing set aside, no temporary left";
}

TEST_F(CoordinatorTest, UndecodableFileIsSetAsideByTheNextSave) {
  fs::create_directories(path_.parent_path());
  std::ofstream(path_) << "garbage";
  Coordinator c(platform());
  automerge::Document live;
  auto opened = open(c, live);
  EXPECT_EQ(opened.open, OpenRequest::WithoutLoadedHeads);
  EXPECT_TRUE(status_.starts_with("Could not load saved workbook: could not decode saved workbook: ")) << status_;

  put(live, "a", "1");
  now_ += std::chrono::seconds(1);
  c.start_save(live, true, status_);
  poll(c, live, true);
  EXPECT_TRUE(status_.starts_with("Workbook saved; the unreadable file was kept as workbook.automerge.unreadable-"))
      << status_;
  EXPECT_FALSE(c.file_unreadable());
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    if (entry.path().filename().string().starts_with("workbook.automerge.unreadable-")) {
      ++aside;
      std::ifstream in(entry.path());
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "garbage");
    }
  }
  EXPECT_EQ(aside, 1);
}

// A document that holds something else where the workbook's map, its sheet list or a sheet of that
// list belongs is another program's (or damaged): it opens blank with a status that says so, and
// the first save moves the file aside, byte for byte, instead of writing over it. A missing "wb" or
// "sheets", other keys beside them, and anything below a sheet map, are a workbook.
TEST_F(CoordinatorTest, DocumentOfAnotherShapeIsSetAsideNotOpened) {
  using automerge::ObjId;
  using automerge::ObjType;
  using automerge::ScalarValue;
  using Fill = std::function<void(automerge::Document&)>;
  const auto wb_map = [](automerge::Document& d) { return *d.put_object(ObjId::root(), "wb", ObjType::map); };
  // A sheet as another writer may leave it: keys of its own, and a node of the wrong type below
  // the sheet (read as missing); neither makes the document any less a workbook.
  const std::string sheet =
      R"({"name":"Plan","resource_id":"6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","cells":5,"theirs":"kept"})";
  const struct {
    const char* name;
    Fill fill;            // the file, written by our store; or
    std::string json;     // the file, written by the reference Automerge from this root
    const char* problem;  // none: a workbook
  } cases[] = {
      {"wb a string",
       [](auto& d) { ASSERT_TRUE(d.put(ObjId::root(), "wb", ScalarValue(std::string("precious string")))); },
       {}, R"("wb" holds a string where the workbook map belongs)"},
      {"wb a number",
       [](auto& d) { ASSERT_TRUE(d.put(ObjId::root(), "wb", ScalarValue(automerge::Int{7}))); },
       {}, R"("wb" holds a number where the workbook map belongs)"},
      {"wb a list", [](auto& d) { ASSERT_TRUE(d.put_object(ObjId::root(), "wb", ObjType::list)); },
       {}, R"("wb" holds a list where the workbook map belongs)"},
      {"wb a text", [](auto& d) { ASSERT_TRUE(d.put_object(ObjId::root(), "wb", ObjType::text)); },
       {}, R"("wb" holds a text where the workbook map belongs)"},
      {"sheets a string",
       [&](auto& d) { ASSERT_TRUE(d.put(wb_map(d), "sheets", ScalarValue(std::string("…")))); },
       {}, R"("sheets" holds a string where the sheet list belongs)"},
      {"sheets a map", [&](auto& d) { ASSERT_TRUE(d.put_object(wb_map(d), "sheets", ObjType::map)); },
       {}, R"("sheets" holds a map where the sheet list belongs)"},
      {"sheets a boolean", [&](auto& d) { ASSERT_TRUE(d.put(wb_map(d), "sheets", ScalarValue(true))); },
       {}, R"("sheets" holds a boolean where the sheet list belongs)"},
      {"no wb", [](auto& d) { ASSERT_TRUE(d.put(ObjId::root(), "other", ScalarValue(std::string("x")))); },
       {}, nullptr},
      {"wb without sheets", [&](auto& d) { wb_map(d); }, {}, nullptr},
      {"sheets a list",
       [&](auto& d) {
         const ObjId wb = wb_map(d);
         ASSERT_TRUE(d.put_object(wb, "sheets", ObjType::list));
         ASSERT_TRUE(d.put(wb, "extra", ScalarValue(std::string("kept"))));
       },
       {}, nullptr},
      // Written by the reference: sheet lists with entries that are no sheet map.
      {"sheets [5]", {}, R"({"wb":{"sheets":[5]}})", R"("sheets" holds a number at position 0 where a sheet map belongs)"},
      {"sheets [null]", {}, R"({"wb":{"sheets":[null]}})", R"("sheets" holds null at position 0 where a sheet map belongs)"},
      {"a sheet, then 5", {}, R"({"wb":{"sheets":[)" + sheet + R"(,5]}})",
       R"("sheets" holds a number at position 1 where a sheet map belongs)"},
      {"a string, then a sheet", {}, R"({"wb":{"sheets":["Sheet1",)" + sheet + R"(]}})",
       R"("sheets" holds a string at position 0 where a sheet map belongs)"},
      {"a list in the list", {}, R"({"wb":{"sheets":[)" + sheet + R"(,[]]}})",
       R"("sheets" holds a list at position 1 where a sheet map belongs)"},
      {"a boolean", {}, R"({"wb":{"sheets":[true]}})", R"("sheets" holds a boolean at position 0 where a sheet map belongs)"},
      // ... and what stays a workbook.
      {"sheets of maps", {}, R"({"wb":{"sheets":[)" + sheet + R"(,{}],"theirs":[1]},"other":null})", nullptr},
      {"sheets empty", {}, R"({"wb":{"sheets":[]}})", nullptr},
      {"no wb (reference)", {}, R"({"sheets":[5]})", nullptr},
  };
  const std::optional<std::string> oracle_missing = testkit::missing_automerge_oracle();
  const std::string writer = (testkit::automerge_oracle_dir() / "from_json.mjs").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_.parent_path());
    fs::create_directories(path_.parent_path());
    std::vector<std::uint8_t> bytes;
    if (c.fill) {
      automerge::Document file;
      c.fill(file);
      bytes = file.save();
      std::ofstream(path_, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } else {
      if (oracle_missing) continue;
      ASSERT_TRUE(testkit::run({"node", writer, path_.string(), c.json}));
      std::ifstream in(path_, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
      ASSERT_FALSE(bytes.empty());
    }
    status_ = "Ready";
    Coordinator co(platform());
    automerge::Document live;
    auto opened = open(co, live);
    if (c.problem == nullptr) {
      EXPECT_EQ(opened.open, OpenRequest::WithLoadedHeads);
      EXPECT_FALSE(co.file_unreadable());
      // Every sheet it opens with has an identity, which every edit of a sheet needs.
      for (std::size_t pos = 0; pos < doc::existing_sheet_count(live); ++pos)
        EXPECT_TRUE(doc::sheet_resource_id(live, pos)) << "sheet " << pos;
      continue;
    }
    EXPECT_EQ(opened.open, OpenRequest::WithoutLoadedHeads);
    EXPECT_EQ(
        status_,
        std::string("Could not load saved workbook: the saved document is no Tabrin workbook: ") + c.problem);
    EXPECT_TRUE(live.heads().empty()) << "nothing of the file came into the live document";
    EXPECT_TRUE(co.file_unreadable());

    put(live, "a", "1");
    now_ += std::chrono::seconds(1);
    co.start_save(live, true, status_);
    poll(co, live, true);
    EXPECT_TRUE(
        status_.starts_with("Workbook saved; the unreadable file was kept as workbook.automerge.unreadable-"))
        << status_;
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      if (!entry.path().filename().string().starts_with("workbook.automerge.unreadable-")) continue;
      ++aside;
      std::ifstream in(entry.path(), std::ios::binary);
      EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    }
    EXPECT_EQ(aside, 1);
  }
  TABRIN_NEED_PEER(oracle_missing);  // the cases written by the reference were left out
}

TEST_F(CoordinatorTest, FailedSaveWaitsASecondThenReportsSaved) {
  Coordinator c(platform());
  automerge::Document live;
  open(c, live);
  put(live, "a", "1");
  fs::create_directories(path_ / "occupied");  // renaming over a non-empty folder fails
  c.start_save(live, true, status_);
  poll(c, live, true);
  EXPECT_TRUE(status_.starts_with("Could not save workbook: ")) << status_;
  EXPECT_TRUE(status_.ends_with("; changes will be retried")) << status_;

  fs::remove_all(path_);
  now_ += std::chrono::milliseconds(999);
  c.start_save(live, true, status_);
  EXPECT_FALSE(c.job_running()) << "held back for a whole second";
  now_ += std::chrono::milliseconds(1);
  c.start_save(live, true, status_);
  ASSERT_TRUE(c.job_running());
  poll(c, live, true);
  EXPECT_EQ(status_, "Workbook saved");
  EXPECT_EQ(c.saved_heads(), live.heads());
}

TEST_F(CoordinatorTest, StartFailuresBecomeStatusTexts) {
  {
    automerge::Document live;
    auto p = platform();
    p.path = [] { return std::optional<fs::path>(); };
    Coordinator no_dir(p);
    EXPECT_FALSE(no_dir.start_load(live, status_).has_value());
    EXPECT_EQ(status_, "Could not start workbook load: no per-user data directory is available");
  }
  {
    Coordinator c(platform());
    automerge::Document live;
    c.set_generation_for_test(UINT64_MAX);
    EXPECT_FALSE(c.start_load(live, status_).has_value());
    EXPECT_EQ(status_, "Could not start workbook load: workbook persistence generation is exhausted; restart Tabrin");
  }
  {
    Coordinator c(platform());
    automerge::Document live;
    open(c, live);
    put(live, "a", "1");
    spawn_error_ = "Resource temporarily unavailable";
    c.start_save(live, true, status_);
    EXPECT_EQ(status_,
              "Could not save workbook: could not start workbook save worker: Resource temporarily unavailable; "
              "changes will be retried");
    EXPECT_FALSE(c.job_running());
  }
}

TEST_F(CoordinatorTest, LostWorkersAreReported) {
  Coordinator c(platform());
  automerge::Document live;
  drop_jobs_ = true;
  ASSERT_TRUE(c.start_load(live, status_).has_value());
  EXPECT_EQ(poll(c, live, false).open, OpenRequest::WithoutLoadedHeads);
  EXPECT_EQ(status_, "Workbook load worker disconnected; opening a new workbook");
  EXPECT_TRUE(c.file_unreadable()) << "a file never read back must not be replaced";

  put(live, "a", "1");
  now_ += std::chrono::seconds(1);
  c.start_save(live, true, status_);
  EXPECT_EQ(poll(c, live, true).open, OpenRequest::None);
  EXPECT_EQ(status_, "Workbook save worker disconnected; changes will be retried");
  EXPECT_FALSE(c.job_running());
}

// A store that throws (out of memory here) inside a worker ends as the status of that job.
TEST_F(CoordinatorTest, FailuresThrownInsideWorkersBecomeStatusTexts) {
  fs::create_directories(path_.parent_path());
  std::ofstream(path_, std::ios::binary) << "saved earlier";
  auto p = platform();
  p.decode = [](std::span<const std::uint8_t>) -> automerge::Result<automerge::Document> { throw std::bad_alloc(); };
  p.encode = [](automerge::Document&) -> std::vector<std::uint8_t> { throw std::bad_alloc(); };
  Coordinator c(p);
  automerge::Document live;
  EXPECT_EQ(open(c, live).open, OpenRequest::WithoutLoadedHeads);
  EXPECT_EQ(status_, "Could not load saved workbook: could not decode saved workbook: out of memory");

  put(live, "a", "1");
  now_ += std::chrono::seconds(1);
  c.start_save(live, true, status_);
  ASSERT_TRUE(c.job_running());
  poll(c, live, true);
  EXPECT_EQ(status_, "Could not save workbook: out of memory; changes will be retried");
  EXPECT_TRUE(c.saved_heads().empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"workbook.automerge"}) << "the file is kept and no temporary is left";
}

// However a save ends, its caller learns it as a value: success, or the reason alone (the status
// text around it is for the window). A save that cannot start says why the same way.
TEST_F(CoordinatorTest, HowASaveEndedIsAValue) {
  const auto outcome = [](const common::Result<void>& r) {
    return r ? std::string("ok") : r.error().message;
  };
  struct Case {
    const char* name;
    bool encode_throws = false;
    bool lose_worker = false;
    std::optional<std::string> spawn_error;
    std::string started;               // the start's outcome
    std::optional<std::string> ended;  // the poll's, none when no save ended
  };
  const Case cases[] = {
      {"written", false, false, std::nullopt, "ok", "ok"},
      {"the worker's error", true, false, std::nullopt, "ok", "out of memory"},
      {"a lost worker", false, true, std::nullopt, "ok", "workbook save worker disconnected"},
      {"no worker", false, false, "Resource temporarily unavailable",
       "could not start workbook save worker: Resource temporarily unavailable", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    drop_jobs_ = false;
    spawn_error_.reset();
    auto p = platform();
    if (c.encode_throws) {
      p.encode = [](automerge::Document&) -> std::vector<std::uint8_t> { throw std::bad_alloc(); };
    }
    Coordinator co(p);
    automerge::Document live;
    EXPECT_EQ(open(co, live).save, std::nullopt) << "a load is no save";
    put(live, "a", "1");
    drop_jobs_ = c.lose_worker;
    spawn_error_ = c.spawn_error;
    EXPECT_EQ(outcome(co.start_save(live, true, status_)), c.started);
    const PollResult polled = poll(co, live, true);
    EXPECT_EQ(polled.save ? std::optional<std::string>(outcome(*polled.save)) : std::nullopt, c.ended);
    EXPECT_EQ(co.saved_heads() == live.heads(), c.ended == "ok");
  }
}

TEST_F(CoordinatorTest, PersistenceOffNeverStartsASave) {
  Coordinator c(platform());
  c.persistence_off = true;
  automerge::Document live;
  put(live, "a", "1");
  c.start_save(live, true, status_);
  EXPECT_FALSE(c.job_running());
  EXPECT_TRUE(thread_names_.empty());
}

// Before quitting, a workbook file that this window read or wrote but that was deleted since is
// written again from the live document, though nothing changed; it is looked for in the folder
// the window holds, wherever that is now, and only once no save runs (a save that wrote the file
// before it was deleted must not count). A workbook never written has no file to miss.
TEST_F(CoordinatorTest, AWorkbookFileDeletedWhileTheWindowRunsIsWrittenAgainBeforeQuitting) {
  auto taken = WorkbookLock::acquire(path_);
  ASSERT_TRUE(taken) << taken.error().message;
  Coordinator::Platform with_lock = platform();
  with_lock.lock = std::make_shared<const WorkbookLock>(std::move(*taken));
  Coordinator c(std::move(with_lock));
  automerge::Document live;
  ASSERT_EQ(open(c, live).open, OpenRequest::WithoutLoadedHeads);
  c.set_saved_heads(live.heads());
  const auto quit_saves = [&] {
    c.check_file_at_next_save();
    c.start_save(live, true, status_);
    if (!c.job_running()) return false;
    poll(c, live, true);
    EXPECT_EQ(c.saved_heads(), live.heads());
    return true;
  };
  EXPECT_FALSE(quit_saves()) << "a new workbook was never written";

  // Saved, then deleted before the save's end was taken.
  put(live, "a", "1");
  c.start_save(live, true, status_);
  ASSERT_TRUE(c.job_running());
  ASSERT_TRUE(fs::remove(path_));
  c.check_file_at_next_save();
  poll(c, live, true);
  ASSERT_EQ(c.saved_heads(), live.heads());
  c.start_save(live, true, status_);
  ASSERT_TRUE(c.job_running()) << "the unchanged document is saved again";
  poll(c, live, true);
  ASSERT_TRUE(fs::exists(path_));
  EXPECT_FALSE(quit_saves()) << "the file is there";

  // The folder moved: the file is still in it, though none is at the path.
  const fs::path moved = dir_ / "moved";
  fs::rename(path_.parent_path(), moved);
  EXPECT_FALSE(quit_saves());
  fs::remove(moved / "workbook.automerge");
  EXPECT_TRUE(quit_saves());
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_TRUE(fs::exists(moved / "workbook.automerge"));
}

}  // namespace
}  // namespace tabrin::persistence
