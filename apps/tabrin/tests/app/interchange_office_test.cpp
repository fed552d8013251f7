// Import and export against LibreOffice (headless, with a private profile): a workbook it wrote
// imports through an operation with its path, and an ODS export opens in it with the same values.
// Also: frames keep coming while a 64 MiB CSV file imports.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "actions/specs.hpp"
#include "app/client_operations.hpp"
#include "harness.hpp"
#include "interchange_files.hpp"
#include "testkit/peers.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using T = actions::TabrinOperation;
using testing::office_convert;
using testkit::TempDir;
using testkit::read_file;

InvocationId id_of(std::uint8_t n) {
  InvocationId id{};
  id[0] = n;
  return id;
}

// Runs an operation with a path to its end: frames until held, the go-ahead, the completion.
Completion run(Harness& h, std::uint8_t n, const T& op, int* frames_while_running = nullptr) {
  auto started = h.app->start_operation(h.state, id_of(n), vorn_actions::OperationKind::Effect,
                                        actions::encode_operation(op));
  EXPECT_TRUE(std::holds_alternative<vorn_ui::operation::Started>(started));
  int frames = 0;
  std::optional<Completion> done;
  testkit::wait_until(
      [&] {
        h.frame();
        ++frames;
        if (h.app->status().ends_with("is ready to apply") || h.app->status().ends_with("is ready to save")) return true;
        // Asking for the completion is also the go-ahead: a held result is applied in the next frame.
        done = h.app->cancel_operation(id_of(n), false);
        return done.has_value();
      },
      std::chrono::seconds(300), std::chrono::milliseconds(2));
  if (done) {
    if (frames_while_running) *frames_while_running = frames;
    return *done;
  }
  if (frames_while_running) *frames_while_running = frames;
  // The go-ahead: a large import is then written on its own thread, so the completion may take
  // more than the next frame.
  EXPECT_EQ(h.app->cancel_operation(id_of(n), false), std::nullopt);
  EXPECT_TRUE(testkit::wait_until(
      [&] {
        h.frame();
        done = h.app->cancel_operation(id_of(n), false);
        return done.has_value();
      },
      std::chrono::seconds(300), std::chrono::milliseconds(2)));
  return done.value_or(Completion{});
}

TEST(InterchangeOffice, AWorkbookWrittenByLibreOfficeImportsAndAnOdsExportOpensInIt) {
  TABRIN_NEED_PEER(testkit::missing_program("soffice"));
  TempDir dir;
  fs::create_directory(dir.path() / "in");
  std::ofstream(dir.path() / "in" / "office.csv") << "Item,Amount\nRent,1200\nFood,345.5\nTotal,1545.5\n";
  ASSERT_TRUE(office_convert(dir.path() / "profile", "xlsx", dir.path() / "in" / "office.csv", dir.path()));
  ASSERT_TRUE(fs::exists(dir.path() / "office.xlsx"));

  Harness h = Harness::sample();
  h.frame();
  const Completion imported = run(h, 1, T::ImportXlsx{(dir.path() / "office.xlsx").string()});
  ASSERT_EQ(imported.outcome, Completion::Outcome::Succeeded) << imported.message;
  EXPECT_EQ(h.app->status(), "Imported 8 cells from .xlsx office.xlsx");
  EXPECT_EQ(h.raw("A2"), "Rent");
  EXPECT_EQ(h.number("B2"), 1200);
  EXPECT_EQ(h.number("B3"), 345.5);
  h.type_at("C1", "=B2+B3");
  h.frame();

  const Completion exported = run(h, 2, T::ExportOds{(dir.path() / "out" / "back.ods").string()});
  ASSERT_EQ(exported.outcome, Completion::Outcome::Succeeded) << exported.message;
  // LibreOffice reads the first table back as CSV.
  fs::create_directory(dir.path() / "csv");
  // Every table to its own file, back-<table>.csv.
  ASSERT_TRUE(office_convert(dir.path() / "profile", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                             dir.path() / "out" / "back.ods", dir.path() / "csv"));
  const std::string text = read_file(dir.path() / "csv" / "back-office.csv");
  EXPECT_TRUE(text.starts_with("Item,Amount,1545.5\nRent,1200,\nFood,345.5,\nTotal,1545.5,\n") ||
              text.starts_with("Item,Amount,1545.5\nRent,1200\nFood,345.5\nTotal,1545.5\n"))
      << text;
}

TEST(InterchangeOffice, FramesKeepComingWhileA64MiBCsvImports) {
  TempDir dir;
  testing::write_64mib_csv(dir.path() / "big.csv");
  ASSERT_EQ(fs::file_size(dir.path() / "big.csv"), 64u * 1024 * 1024);
  Harness h = Harness::sample();
  h.frame();
  int frames = 0;
  const auto started = std::chrono::steady_clock::now();
  const Completion done = run(h, 3, T::ImportCsv{(dir.path() / "big.csv").string()}, &frames);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(done.outcome, Completion::Outcome::Succeeded) << done.message;
  EXPECT_EQ(h.app->status(), "Imported 64000 cells from .csv big.csv");
  // The job took many frames' time; the UI thread kept painting all along.
  EXPECT_GT(frames, 3) << seconds << " s";
}

}  // namespace
}  // namespace tabrin::app
