// Reading an import file once, never more than the import size limit plus one byte.
#pragma once

#include <string>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {

// The last path component when it is valid UTF-8, else the whole path.
std::string display_name(const std::string& path);

// The whole file, or "{name} is larger than the 64 MiB import limit" when it holds more.
[[nodiscard]] Result<std::string> read_import_file(const std::string& path);

}  // namespace tabrin::interchange
