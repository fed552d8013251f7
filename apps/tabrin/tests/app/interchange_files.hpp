// Files for the import and export tests: the 64 MiB CSV file, and LibreOffice headless converting
// files with a private profile.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tabrin::app::testing {

// A CSV file of exactly 64 MiB (the largest an import takes): 640 rows of 100 fields of 100 bytes,
// inside what one import may hold, then empty lines, so that the reader goes through every byte.
void write_64mib_csv(const std::filesystem::path& p);

// soffice --headless --convert-to `filter` of `input` into `outdir`, with a profile in `profile` and
// the environment changed by `env`; whether it worked within five minutes. Its output goes nowhere:
// a helper process it leaves behind must not hold a pipe open.
bool office_convert(const std::filesystem::path& profile, const std::string& filter, const std::filesystem::path& input,
                    const std::filesystem::path& outdir, const std::vector<std::string>& env = {});

}  // namespace tabrin::app::testing
