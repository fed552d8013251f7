// Replays the seed corpora and the kept crash inputs of the interchange fuzz targets: every input
// must import or fail with a message, and a CSV import must survive its own export.
#include <filesystem>

#include <gtest/gtest.h>

#include "fuzz_inputs.hpp"
#include "interchange/csv.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "test_support.hpp"

namespace tabrin::interchange {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputs_of(const std::string& target) {
  std::vector<std::string> out;
  for (const char* kind : {"corpus_", "regressions_"}) {
    const fs::path dir = fs::path(TABRIN_SOURCE_DIR) / "fuzz" / "interchange" / (kind + target);
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(testing::read_file(entry.path().string()));
  }
  return out;
}

TEST(FuzzCorpus, CsvInputsImportAndSurviveExport) {
  const auto inputs = inputs_of("csv_reader");
  EXPECT_GE(inputs.size(), 5u);
  for (const auto& input : inputs) {
    auto sheet = csv::import_text(input, "S");
    if (!sheet) continue;
    std::string written;
    csv::write_grid(*sheet, [&](std::string_view piece) {
      written.append(piece);
      return true;
    });
    auto again = csv::import_text(written, "S");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stored_cells(), sheet->stored_cells());
  }
}

TEST(FuzzCorpus, XlsxAndOdsInputsImportOrFailCleanly) {
  std::size_t imported = 0;
  const auto xlsx_inputs = inputs_of("xlsx_reader");
  EXPECT_GE(xlsx_inputs.size(), 5u);
  for (const auto& input : xlsx_inputs) {
    if (xlsx::read_workbook_bytes(fuzzing::xlsx_package(input))) ++imported;
  }
  const auto ods_inputs = inputs_of("ods_reader");
  EXPECT_GE(ods_inputs.size(), 5u);
  for (const auto& input : ods_inputs) {
    if (ods::read_workbook_bytes(fuzzing::ods_package(input))) ++imported;
  }
  EXPECT_GE(imported, 10u);  // the seeds are valid files
}

}  // namespace
}  // namespace tabrin::interchange
