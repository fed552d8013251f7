// Hostile packages: each fails at once with a clear message, holding nothing big in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "interchange/csv.hpp"
#include "interchange/file_input.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "test_support.hpp"
#include "testkit/wait.hpp"
#include "zip_builder.hpp"

namespace tabrin::interchange {
namespace {

using testing::make_zip;
using testing::XlsxParts;
using testing::ZipEntry;

struct Hostile {
  const char* name;
  std::string bytes;
  bool ods;
  std::string message;  // a part of the error text
};

std::string sheet_xml_of_size(std::size_t size) {
  return XlsxParts::sheet_with(std::string(size, ' '));
}

std::vector<Hostile> hostile_files() {
  std::vector<Hostile> out;
  {  // 300 MB of sheet XML, honestly declared: refused before inflating anything.
    XlsxParts p;
    auto zip = make_zip({{"_rels/.rels", p.rels, true, {}, {}},
                         {"xl/workbook.xml", p.workbook, true, {}, {}},
                         {"xl/_rels/workbook.xml.rels", p.workbook_rels, true, {}, {}},
                         {"xl/worksheets/sheet1.xml", sheet_xml_of_size(300u << 20), true, {}, {}}});
    out.push_back({"zip bomb", std::move(zip), false, "too large when decompressed"});
  }
  {  // The same bomb declaring 1,000 bytes: stopped as soon as it inflates past them.
    XlsxParts p;
    auto zip = make_zip({{"_rels/.rels", p.rels, true, {}, {}},
                         {"xl/workbook.xml", p.workbook, true, {}, {}},
                         {"xl/_rels/workbook.xml.rels", p.workbook_rels, true, {}, {}},
                         {"xl/worksheets/sheet1.xml", sheet_xml_of_size(300u << 20), true, 1000u, {}}});
    out.push_back({"zip bomb with false sizes", std::move(zip), false, "larger than its entry declares"});
  }
  {  // Nested entities ("billion laughs") need a DOCTYPE, which is refused.
    XlsxParts p;
    std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
      doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
      for (int k = 0; k < 10; ++k) doctype += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
      doctype += "\">";
    }
    doctype += "]>";
    p.shared_strings = doctype + R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&lol9;</t></si></sst>)";
    out.push_back({"nested entities", p.zip(), false, "a DOCTYPE is not accepted"});
  }
  {  // A row with a value repeated 10^9 times: values past the last row are refused at once.
    auto content = testing::ods_content(
        R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="1000000000">)"
        R"(<table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)");
    out.push_back({"row repeated 10^9 times", testing::ods_zip(content), true, "a cell is outside the supported workbook grid"});
  }
  {  // 2 KB: a formula cell repeated across 16,384 columns in 2,000 rows.
    auto content = testing::ods_content(
        R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="2000">)"
        R"(<table:table-cell table:number-columns-repeated="16384" table:formula="of:=[.A1]+1" office:value-type="float" office:value="1"/>)"
        R"(</table:table-row></table:table>)");
    auto zip = testing::ods_zip(content);
    EXPECT_LT(zip.size(), 2048u);
    out.push_back({"2 KB ODS repeat bomb", std::move(zip), true, "more than 65536 populated cells"});
  }
  {  // A truncated archive: the end of the central directory is missing.
    auto zip = XlsxParts().zip();
    zip.resize(zip.size() / 2);
    out.push_back({"truncated archive", std::move(zip), false, "not a readable ZIP package"});
  }
  {  // The entry's bytes do not match its CRC.
    XlsxParts p;
    auto zip = make_zip({{"_rels/.rels", p.rels, false, {}, {}},
                         {"xl/workbook.xml", p.workbook, false, {}, 0x12345678u}});
    out.push_back({"wrong CRC", std::move(zip), false, "damaged"});
  }
  {  // A part that is not XML.
    XlsxParts p;
    p.sheet = "\x89PNG not xml at all";
    out.push_back({"non-XML part", p.zip(), false, "xl/worksheets/sheet1.xml is not a readable part"});
    out.push_back({"non-XML content.xml", testing::ods_zip("{\"json\": true}"), true, "content.xml is not a readable part"});
  }
  {  // Deep nesting.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    out.push_back({"deep nesting", testing::ods_zip(testing::ods_content(deep)), true, "nested more than"});
  }
  {  // A run of 10^9 spaces in one cell.
    auto content = testing::ods_content(
        R"(<table:table table:name="T"><table:table-row><table:table-cell office:value-type="string">)"
        R"(<text:p><text:s text:c="1000000000"/></text:p></table:table-cell></table:table-row></table:table>)");
    out.push_back({"space bomb", testing::ods_zip(content), true, "imported cell input is too large"});
  }
  {  // Too many entries.
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 10001; ++i) entries.push_back({"f" + std::to_string(i), "", false, {}, {}});
    out.push_back({"too many entries", make_zip(entries), true, "more than 10000 entries"});
  }
  return out;
}

TEST(HostileFiles, FailFastWithAClearMessage) {
  for (const auto& h : hostile_files()) {
    const auto start = std::chrono::steady_clock::now();
    auto result = h.ods ? ods::read_workbook_bytes(h.bytes) : xlsx::read_workbook_bytes(h.bytes);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(result) << h.name;
    EXPECT_NE(result.error().message.find(h.message), std::string::npos) << h.name << ": " << result.error().message;
    // Reported, not asserted: speed targets belong to the benchmarks.
    std::printf("  %-28s %7.1f ms  %s\n", h.name, ms, result.error().message.c_str());
  }
}

TEST(HostileFiles, OversizedFileIsNotRead) {
  testing::TempDir dir;
  const std::string path = dir.file("big.xlsx");
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(max_import_file_bytes));
    out.put('x');  // one byte past the limit, sparse
  }
  auto result = xlsx::read_workbook(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "big.xlsx is larger than the 64 MiB import limit");
}

// Whatever the import looked at first, each reader opens the file once, without waiting, and
// reads only a regular file: a FIFO put in its place fails at once instead of holding the worker
// until some writer comes. The writers do not wait on one either.
TEST(HostileFiles, NothingWaitsOnAFifo) {
  testing::TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const InterchangeSheet sheet("S", 1, 1);
  const auto message = [](const auto& result) {
    return result ? std::string("(no failure)") : result.error().message;
  };
  const std::pair<const char*, std::function<std::string()>> uses[] = {
      {"read_import_file", [&] { return message(read_import_file(fifo)); }},
      {"csv", [&] { return message(csv::read_workbook(fifo)); }},
      {"xlsx", [&] { return message(xlsx::read_workbook(fifo)); }},
      {"ods", [&] { return message(ods::read_workbook(fifo)); }},
      {"xlsx writer", [&] { return message(xlsx::write_workbook({sheet}, fifo)); }},
      {"ods writer", [&] { return message(ods::write_workbook({sheet}, fifo)); }},
  };
  for (const auto& [name, use] : uses) {
    std::atomic<bool> done = false;
    std::string failure;
    std::thread worker([&, use = use] {
      failure = use();
      done = true;
    });
    const bool prompt = testkit::wait_until([&] { return done.load(); }, std::chrono::seconds(20));
    if (!prompt) {
      // Free the one that waits, so that the test ends: the other end of the FIFO opens and closes.
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    worker.join();
    EXPECT_TRUE(prompt) << name << " waited on the FIFO";
    if (std::string_view(name).find("writer") == std::string_view::npos) {
      EXPECT_EQ(failure, "the selected path is not a regular file") << name;
    } else {
      EXPECT_NE(failure, "(no failure)") << name;
    }
  }
}

}  // namespace
}  // namespace tabrin::interchange
