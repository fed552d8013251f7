// tabrin-recalc FILE.csv [--repeat N] [--cold] [--values]
//
// Reads one sheet of raw inputs from CSV (the field at line r, column c is the raw input of the
// cell at column c, row r; empty fields are empty cells) and recalculates it N times (default 5).
// Prints the median and the shortest time of one full recalculation in milliseconds and the time
// of the first one, which parses every formula. --cold forgets parsed formulas before every recalculation, so every
// run includes parsing. --values prints every computed value as CSV instead, each as its text
// conversion gives it, in the same shape as the input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "formula/evaluator.hpp"

namespace {

using tabrin::formula::RawInputs;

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

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int repeat = 5;
  bool values = false, cold = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--values") {
      values = true;
    } else if (arg == "--cold") {
      cold = true;
    } else if (path.empty() && arg.rfind("--", 0) != 0) {
      path = arg;
    } else {
      std::cerr << "usage: tabrin-recalc FILE.csv [--repeat N] [--cold] [--values]\n";
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: tabrin-recalc FILE.csv [--repeat N] [--cold] [--values]\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "tabrin-recalc: cannot read " << path << "\n";
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  Sheet sheet;
  if (!read_csv(buffer.str(), sheet)) {
    std::cerr << "tabrin-recalc: unterminated quoted field in " << path << "\n";
    return 1;
  }

  auto& cache = tabrin::formula::FormulaCache::shared();
  if (values) {
    const auto result = tabrin::formula::recalculate(sheet.inputs, cache);
    std::string out;
    for (std::uint32_t r = 0; r < sheet.rows; ++r) {
      for (std::uint32_t c = 0; c < sheet.cols; ++c) {
        if (c) out.push_back(',');
        const auto it = result.find({c, r});
        if (it != result.end()) out += csv_field(it->second.to_text());
      }
      out.push_back('\n');
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }

  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    if (cold) cache.clear();
    const auto start = std::chrono::steady_clock::now();
    const auto result = tabrin::formula::recalculate(sheet.inputs, cache);
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    if (result.size() != sheet.inputs.size()) return 1;
  }
  const double first = times.front();
  std::sort(times.begin(), times.end());
  std::printf("cells %zu\nfirst_ms %.3f\nmedian_ms %.3f\nmin_ms %.3f\n", sheet.inputs.size(), first,
              times[times.size() / 2], times.front());
  return 0;
}
