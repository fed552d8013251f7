// tabrin-recalc FILE.csv [--repeat N] [--cold] [--values] [--values-out OUT.csv]
//
// Reads one sheet of raw inputs from CSV (the field at line r, column c is the raw input of the
// cell at column c, row r; empty fields are empty cells) and recalculates it N times (default 5).
// Prints the number of cells, the threads a recalculation may use, the time of reading the file
// into cell inputs, the time of the first recalculation (in a fresh process, what a user waits for
// when a file opens, after reading it), and the median and shortest time of one full
// recalculation, in milliseconds; and, for the first and the last recalculation, the page faults
// taken and the memory that became resident (fresh pages the system had to hand over). --cold forgets parsed formulas before
// every recalculation, so every run includes parsing. Every timed run must give the same values as
// the first; --values-out writes those values as CSV. --values prints the values of one
// recalculation as CSV instead of timing, each as its text conversion gives it, in the shape of
// the input (one line per row, as many fields as the widest row).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "formula/evaluator.hpp"
#include "formula/threading.hpp"

namespace {

using tabrin::formula::RawInputs;
using tabrin::formula::ValueMap;

// Larger inputs are refused instead of read: a device such as /dev/zero would otherwise fill
// memory.
constexpr std::size_t max_input_bytes = std::size_t{64} << 20;
constexpr int max_repeat = 1'000'000;

// The whole file, or a message saying why it cannot be read.
bool read_input(const std::string& path, std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string too_large = path + " is larger than " + std::to_string(max_input_bytes >> 20) + " MiB";
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = "cannot read " + path + (S_ISDIR(st.st_mode) ? ": it is a directory" : "");
  } else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_input_bytes) {
    error = too_large;
  } else {
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      if (text.size() + static_cast<std::size_t>(n) > max_input_bytes) {
        error = too_large;
        break;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return error.empty();
}

struct Sheet {
  RawInputs inputs;
  std::uint32_t rows = 0, cols = 0;
};

// RFC 4180 fields: quoted fields may hold commas, line breaks and doubled quotes.
bool read_csv(const std::string& text, Sheet& sheet) {
  std::uint32_t row = 0, col = 0;
  std::string field;
  bool quoted = false, any = false;
  const auto end_field = [&] {
    if (!field.empty()) sheet.inputs[{col, row}] = field;
    sheet.cols = std::max(sheet.cols, col + 1);
    field.clear();
    ++col;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    any = true;
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      end_field();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_field();
      ++row;
      col = 0;
      any = false;
    } else {
      field.push_back(c);
    }
  }
  if (quoted) return false;
  if (any) {
    end_field();
    ++row;
  }
  sheet.rows = row;
  return true;
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// Writes the values in the shape of the input, a row at a time: the values are in row-major order,
// so the output needs no grid in memory however far apart the cells are.
bool write_values(const ValueMap& values, const Sheet& sheet, std::FILE* out) {
  const std::string commas(sheet.cols > 0 ? sheet.cols - 1 : 0, ',');
  auto it = values.begin();
  std::string line;
  for (std::uint32_t r = 0; r < sheet.rows; ++r) {
    line.clear();
    std::uint32_t col = 0;  // fields written so far on this line, less one
    for (; it != values.end() && it->first.row == r; ++it) {
      line.append(it->first.col - col, ',');
      col = it->first.col;
      line += csv_field(it->second.to_text());
    }
    // The rest of the row's separators, from a ready-made run of commas.
    line.append(commas, 0, commas.size() - col);
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return false;
  }
  return std::fflush(out) == 0;
}

bool parse_repeat(const char* text, int& repeat) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, repeat);
  return ec == std::errc() && ptr == end && repeat >= 1 && repeat <= max_repeat;
}

// Page faults so far and resident bytes now, of this process.
struct MemoryUse {
  long faults = 0;
  double resident_bytes = 0;

  static MemoryUse now() {
    MemoryUse use;
    rusage r{};
    if (getrusage(RUSAGE_SELF, &r) == 0) use.faults = r.ru_minflt + r.ru_majflt;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      unsigned long size = 0, resident = 0;
      if (std::fscanf(f, "%lu %lu", &size, &resident) == 2) {
        use.resident_bytes = double(resident) * double(sysconf(_SC_PAGESIZE));
      }
      std::fclose(f);
    }
    return use;
  }
};

int usage() {
  std::cerr << "usage: tabrin-recalc FILE.csv [--repeat N] [--cold] [--values] [--values-out OUT.csv]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, values_out;
  int repeat = 5;
  bool values = false, cold = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      if (!parse_repeat(argv[++i], repeat)) {
        std::cerr << "tabrin-recalc: --repeat takes a whole number from 1 to " << max_repeat << ", not \""
                  << argv[i] << "\"\n";
        return 2;
      }
    } else if (arg == "--values-out" && i + 1 < argc) {
      values_out = argv[++i];
    } else if (arg == "--values") {
      values = true;
    } else if (arg == "--cold") {
      cold = true;
    } else if (path.empty() && arg.rfind("--", 0) != 0) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();
  const auto load_start = std::chrono::steady_clock::now();
  std::string text, error;
  if (!read_input(path, text, error)) {
    std::cerr << "tabrin-recalc: " << error << "\n";
    return 1;
  }
  Sheet sheet;
  if (!read_csv(text, sheet)) {
    std::cerr << "tabrin-recalc: unterminated quoted field in " << path << "\n";
    return 1;
  }
  text = std::string();
  const double load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start).count();

  auto& cache = tabrin::formula::FormulaCache::shared();
  if (values) {
    if (!write_values(tabrin::formula::recalculate(sheet.inputs, cache), sheet, stdout)) {
      std::cerr << "tabrin-recalc: cannot write the values\n";
      return 1;
    }
    return 0;
  }

  std::vector<double> times;
  ValueMap first_values;
  MemoryUse first_use, last_use;  // taken during the first and the last recalculation
  for (int i = 0; i < repeat; ++i) {
    if (cold) cache.clear();
    const MemoryUse before = MemoryUse::now();
    const auto start = std::chrono::steady_clock::now();
    ValueMap result = tabrin::formula::recalculate(sheet.inputs, cache);
    const auto stop = std::chrono::steady_clock::now();
    const MemoryUse after = MemoryUse::now();
    last_use = {after.faults - before.faults, after.resident_bytes - before.resident_bytes};
    if (i == 0) first_use = last_use;
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    if (result.size() != sheet.inputs.size()) {
      std::cerr << "tabrin-recalc: run " << i + 1 << " gave " << result.size() << " values for "
                << sheet.inputs.size() << " cells\n";
      return 1;
    }
    if (i == 0) {
      first_values = std::move(result);
    } else if (!(result == first_values)) {
      std::cerr << "tabrin-recalc: run " << i + 1 << " gave other values than the first\n";
      return 1;
    }
  }
  if (!values_out.empty()) {
    std::FILE* out = std::fopen(values_out.c_str(), "wb");
    const bool written = out && write_values(first_values, sheet, out);
    if ((out && std::fclose(out) != 0) || !written) {
      std::cerr << "tabrin-recalc: cannot write " << values_out << "\n";
      return 1;
    }
  }
  const double first = times.front();
  std::sort(times.begin(), times.end());
  std::printf("cells %zu\nthreads %zu\nload_ms %.3f\nfirst_ms %.3f\nmedian_ms %.3f\nmin_ms %.3f\n"
              "first_faults %ld\nfirst_fresh_mib %.1f\nlast_faults %ld\nlast_fresh_mib %.1f\n",
              sheet.inputs.size(), tabrin::formula::shared_pool().limit() + 1, load_ms, first,
              times[times.size() / 2], times.front(), first_use.faults, first_use.resident_bytes / 1048576.0,
              last_use.faults, last_use.resident_bytes / 1048576.0);
  return 0;
}
