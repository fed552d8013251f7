// Reading an import file once, never more than the import size limit plus one byte.
#pragma once

#include <string>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {

// The last path component when it is valid UTF-8, else the whole path.
std::string display_name(const std::string& path);

// The whole file. It is opened once, without waiting (a FIFO or a device never holds the
// caller), and the opened file is what is checked and read: "cannot inspect {name}: {reason}"
// when it cannot be opened, "the selected path is not a regular file" for anything but a regular
// file, "{name} is larger than the 64 MiB import limit" when it holds more.
[[nodiscard]] Result<std::string> read_import_file(const std::string& path);

}  // namespace tabrin::interchange
