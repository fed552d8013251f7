#include "persistence/export_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/temp_dir.hpp"

namespace tabrin::persistence {
namespace {

namespace fs = std::filesystem;

// Destinations that lead, by name or through links, to the workbook, its folder or anything in it
// are refused with the destination as given; everything beside them is left alone.
TEST(ExportGuard, DestinationsOnTheWorkbooksOwnFilesAreRefused) {
  testkit::TempDir dir("tabrin-export-guard");
  const fs::path data = dir / "data";
  const fs::path folder = data / "vorn" / "tabrin";
  const fs::path workbook = folder / "workbook.automerge";
  fs::create_directories(folder);
  std::ofstream(workbook) << "saved";
  fs::create_directories(dir / "out");
  fs::create_symlink(workbook, dir / "out" / "link.xlsx");
  fs::create_symlink("link.xlsx", dir / "out" / "chain.csv");
  fs::create_directory_symlink(folder, dir / "out" / "folder-link");
  fs::create_directory_symlink(data, dir / "out" / "data-link");
  fs::create_symlink(folder / "not-yet.csv", dir / "out" / "dangling.csv");
  fs::create_symlink(dir / "out" / "elsewhere.csv", folder / "leads-out.csv");
  fs::create_directories(data / "vorn" / "tabrin2");

  const std::string file = " is Tabrin's own workbook file",
                    in_folder = " is in Tabrin's own workbook folder";
  const struct {
    fs::path destination;
    std::string refusal;  // empty: allowed
  } cases[] = {
      {workbook, file},
      {folder / "workbook.automerge.lock", in_folder},
      {folder / ".workbook.automerge-1-1.tmp", in_folder},
      {folder / "export.csv", in_folder},
      {folder, in_folder},
      {folder / "sub" / "deeper.ods", in_folder},
      {data / "vorn" / "tabrin2" / ".." / "tabrin" / "workbook.automerge", file},
      {dir / "out" / "link.xlsx", file},
      {dir / "out" / "chain.csv", file},
      {dir / "out" / "folder-link" / "workbook.automerge", file},
      {dir / "out" / "folder-link" / "x.csv", in_folder},
      {dir / "out" / "data-link" / "vorn" / "tabrin" / "x.csv", in_folder},
      {dir / "out" / "dangling.csv", in_folder},
      // Beside the folder, or a name that only begins like it.
      {data / "vorn" / "tabrin2" / "x.csv", ""},
      {data / "vorn" / "x.csv", ""},
      {dir / "out" / "workbook.automerge", ""},
      // A link in the folder that leads out replaces the file it leads to, outside.
      {folder / "leads-out.csv", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.string());
    const auto checked = check_export_destination(c.destination, workbook);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.destination.string() + c.refusal);
    }
  }
}

// A workbook that is itself a link is saved where it points: that file is refused too.
TEST(ExportGuard, TheFileALinkedWorkbookIsSavedToIsRefused) {
  testkit::TempDir dir("tabrin-export-guard");
  const fs::path folder = dir / "data" / "vorn" / "tabrin";
  fs::create_directories(folder);
  fs::create_directories(dir / "elsewhere");
  std::ofstream(dir / "elsewhere" / "real.automerge") << "saved";
  fs::create_symlink(dir / "elsewhere" / "real.automerge", folder / "workbook.automerge");

  const auto refused =
      check_export_destination(dir / "elsewhere" / "real.automerge", folder / "workbook.automerge");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            (dir / "elsewhere" / "real.automerge").string() + " is Tabrin's own workbook file");
  EXPECT_TRUE(check_export_destination(dir / "elsewhere" / "other.csv", folder / "workbook.automerge"));
}

// The same refusals asked of a folder that is already open: the folder itself decides, wherever a
// path to it leads by now, and the name in it is refused when it is (or leads to) the workbook
// file, a second name of that file, or the workbook's folder.
TEST(ExportGuard, OpenFoldersOnTheWorkbooksOwnFilesAreRefused) {
  testkit::TempDir dir("tabrin-export-guard");
  const fs::path data = dir / "data";
  const fs::path folder = data / "vorn" / "tabrin";
  const fs::path workbook = folder / "workbook.automerge";
  fs::create_directories(folder / "sub");
  std::ofstream(workbook) << "saved";
  const fs::path out = dir.make("out");
  fs::create_symlink(workbook, out / "link.xlsx");
  fs::create_hard_link(workbook, out / "hard.xlsx");
  fs::create_directory_symlink(folder, out / "folder-link");
  fs::create_directory_symlink(folder, dir / "d");

  const std::string file = " is Tabrin's own workbook file", in_folder = " is in Tabrin's own workbook folder";
  const struct {
    fs::path opened;  // the folder, opened by this path
    std::string name;
    std::string refusal;  // empty: allowed
  } cases[] = {
      {folder, "workbook.automerge", in_folder},
      {folder, "x.csv", in_folder},
      {dir / "d", "x.csv", in_folder},
      {folder / "sub", "x.csv", in_folder},
      {out, "link.xlsx", file},
      {out, "hard.xlsx", file},
      {out, "folder-link", in_folder},
      {data / "vorn", "tabrin", in_folder},
      {out, "x.csv", ""},
      {out, "workbook.automerge", ""},
      {data / "vorn", "x.csv", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened.string() + " " + c.name);
    const int fd = ::open(c.opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const fs::path destination = c.opened / c.name;
    const auto checked = check_export_folder(fd, c.name, destination, workbook);
    ::close(fd);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, destination.string() + c.refusal);
    }
  }

  // The folder was opened while its path led elsewhere: what was opened is what counts.
  fs::remove(dir / "d");
  fs::create_directory_symlink(out, dir / "d");
  const int safe = ::open((dir / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(safe, 0);
  fs::remove(dir / "d");
  fs::create_directory_symlink(folder, dir / "d");
  EXPECT_TRUE(check_export_folder(safe, "x.csv", dir / "d" / "x.csv", workbook));
  ::close(safe);
}

}  // namespace
}  // namespace tabrin::persistence
