// The ZIP packages (XLSX, ODS) past the file-size limit: the export fails with the system's reason,
// as the CSV export does, not with the archive writer's bare error code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "test_support.hpp"

namespace tabrin::interchange {
namespace {

// Cells whose package is far larger than the limit below, even deflated.
InterchangeSheet noisy_sheet() {
  InterchangeSheet sheet("Noise", 1, 1);
  std::uint64_t x = 88172645463325252u;
  for (std::uint32_t r = 0; r < 400; ++r) {
    for (std::uint32_t c = 0; c < 50; ++c) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      sheet.set_cell(r, c, testing::text_cell(std::to_string(x % 1000000000)));
    }
  }
  return sheet;
}

TEST(ArchiveWriter, PastTheFileSizeLimitTheExportFailsWithTheSystemsReason) {
  const std::vector<InterchangeSheet> sheets = {noisy_sheet()};
  testing::TempDir dir;
  for (const std::string format : {"xlsx", "ods"}) {
    SCOPED_TRACE(format);
    const std::string path = dir.file("big." + format);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The limit is set in a child, so that nothing else in this process runs under it; its
    // signal is ignored there, as the program ignores it, so that writes fail with EFBIG.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 16384;
      std::string message = "could not set the limit";
      if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
        if (format == "xlsx") {
          const auto written = xlsx::write_workbook(sheets, path);
          message = written ? "written" : written.error().message;
        } else {
          const auto written = ods::write_workbook(sheets, path);
          message = written ? "written" : written.error().message;
        }
      }
      [[maybe_unused]] const auto n = ::write(pipe_fds[1], message.data(), message.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string message;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(message, "File too large");
  }
  // And without the limit the same workbook is written.
  ASSERT_TRUE(xlsx::write_workbook(sheets, dir.file("big.xlsx")));
  ASSERT_TRUE(ods::write_workbook(sheets, dir.file("big.ods")));
}

}  // namespace
}  // namespace tabrin::interchange
