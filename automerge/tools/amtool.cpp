// amtool: inspect and rewrite Automerge files.
//   amtool json FILE       the current-value tree as JSON
//   amtool heads FILE      the change heads, lower-case hex, one per line, sorted
//   amtool resave IN OUT   load IN and save it to OUT
// OUT is replaced whole through a temporary file beside it (a link is followed and stays a link),
// so a failed write leaves it as it was; every failure is a message and the status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "atomic_file/atomic_file.hpp"
#include "automerge/document.hpp"

namespace {

using namespace automerge;

// Documents larger than this are refused instead of read: a device such as /dev/zero or a
// wrong path would otherwise fill memory.
constexpr std::size_t max_input_bytes = std::size_t{128} << 20;

std::optional<std::vector<std::uint8_t>> read_file(const char* path, std::string& error) {
  // Without waiting: a FIFO without a writer (or a device) must not hold the tool; what is read is
  // what was checked, the opened file itself.
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::string("cannot read ") + path + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = std::string("cannot read ") + path + ": it is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    error = std::string("cannot read ") + path + ": it is not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > max_input_bytes) {
    error = std::string(path) + " is larger than " + std::to_string(max_input_bytes >> 20) + " MiB";
  } else {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > max_input_bytes) {
        error = std::string(path) + " is larger than " + std::to_string(max_input_bytes >> 20) + " MiB";
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  }
  ::close(fd);
  if (!error.empty()) return std::nullopt;
  return bytes;
}

void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The shortest decimal that reads back as the same double, in JavaScript's number notation.
void json_double(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  if (v == 0) {
    out += "0";
    return;
  }
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  // buf is d.ddde±XX; rewrite as JavaScript does (plain digits for exponents -6..20).
  std::string s(buf);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  auto e = s.find('e');
  int exponent = std::stoi(s.substr(e + 1));
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int n = static_cast<int>(digits.size());
  std::string r;
  if (exponent >= 21 || exponent <= -7) {
    r = digits.substr(0, 1);
    if (n > 1) r += "." + digits.substr(1);
    r += exponent > 0 ? "e+" : "e-";
    r += std::to_string(std::abs(exponent));
  } else if (exponent >= n - 1) {
    r = digits + std::string(static_cast<std::size_t>(exponent - (n - 1)), '0');
  } else if (exponent >= 0) {
    r = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." + digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    r = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  if (negative) out += '-';
  out += r;
}

void json_scalar(std::string& out, const ScalarValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) out += "null";
        else if constexpr (std::is_same_v<T, bool>) out += x ? "true" : "false";
        else if constexpr (std::is_same_v<T, Uint>) out += std::to_string(x.value);
        else if constexpr (std::is_same_v<T, Int>) out += std::to_string(x.value);
        else if constexpr (std::is_same_v<T, F64>) json_double(out, x.value);
        else if constexpr (std::is_same_v<T, std::string>) json_string(out, x);
        else if constexpr (std::is_same_v<T, Counter>) out += std::to_string(x.value);
        else if constexpr (std::is_same_v<T, Timestamp>) out += std::to_string(x.value);
        else if constexpr (std::is_same_v<T, Bytes>) {
          out += '[';
          for (std::size_t i = 0; i < x.size(); ++i) out += (i ? "," : "") + std::to_string(x[i]);
          out += ']';
        } else {  // unknown types: their raw bytes, like bytes
          out += '[';
          for (std::size_t i = 0; i < x.bytes.size(); ++i) out += (i ? "," : "") + std::to_string(x.bytes[i]);
          out += ']';
        }
      },
      v);
}

// Writes an object as JSON without recursion: documents may nest objects tens of thousands deep,
// deeper than the stack allows one call per level. Each open list or map is a frame holding where
// its walk has got to.
Result<void> json_object(std::string& out, const Document& doc, const ObjectRef& root) {
  struct Frame {
    ObjId id;
    bool is_list = false;
    std::size_t next = 0;             // index of the next element or key
    std::size_t length = 0;           // list length
    std::vector<std::string> keys;    // map keys
  };
  std::vector<Frame> stack;

  // Writes a value: a scalar or text in full, a list or map by opening its frame.
  const auto open = [&](const ObjectRef& obj) -> Result<void> {
    switch (obj.type) {
      case ObjType::text: {
        auto t = doc.text(obj.id);
        if (!t) return std::unexpected(t.error());
        json_string(out, *t);
        return {};
      }
      case ObjType::list: {
        auto n = doc.length(obj.id);
        if (!n) return std::unexpected(n.error());
        out += '[';
        stack.push_back(Frame{obj.id, true, 0, *n, {}});
        return {};
      }
      case ObjType::map:
      case ObjType::table: {
        auto keys = doc.keys(obj.id);
        if (!keys) return std::unexpected(keys.error());
        out += '{';
        stack.push_back(Frame{obj.id, false, 0, 0, std::move(*keys)});
        return {};
      }
    }
    return {};
  };

  if (auto r = open(root); !r) return r;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::size_t count = f.is_list ? f.length : f.keys.size();
    if (f.next == count) {
      out += f.is_list ? ']' : '}';
      stack.pop_back();
      continue;
    }
    const std::size_t i = f.next++;
    if (i) out += ',';
    Result<std::optional<Value>> v = f.is_list ? doc.get(f.id, i) : doc.get(f.id, f.keys[i]);
    if (!f.is_list) {
      json_string(out, f.keys[i]);
      out += ':';
    }
    if (!v) return std::unexpected(v.error());
    if (!*v) return make_error(f.is_list ? "list element vanished" : "map value vanished");
    if (const auto* o = (*v)->object()) {
      if (auto r = open(*o); !r) return r;  // may move the stack: f is not used after this
    } else {
      json_scalar(out, *(*v)->scalar());
    }
  }
  return {};
}

// Writes all of `text` to standard output and flushes it; false with a message when it fails.
bool print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
  std::cerr << "amtool: could not write the output: " << std::strerror(errno) << "\n";
  return false;
}

int usage() {
  std::cerr << "usage: amtool json FILE | amtool heads FILE | amtool resave IN OUT\n";
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if ((cmd == "json" || cmd == "heads") ? argc != 3 : (cmd == "resave" ? argc != 4 : true)) return usage();
  std::string error;
  auto bytes = read_file(argv[2], error);
  if (!bytes) {
    std::cerr << "amtool: " << error << "\n";
    return 1;
  }
  auto doc = Document::load(*bytes);
  if (!doc) {
    std::cerr << "amtool: could not load " << argv[2] << ": " << doc.error().message << "\n";
    return 1;
  }
  if (cmd == "json") {
    std::string out;
    if (auto r = json_object(out, *doc, ObjectRef{ObjId::root(), ObjType::map}); !r) {
      std::cerr << "amtool: " << r.error().message << "\n";
      return 1;
    }
    out += '\n';
    if (!print(out)) return 1;
  } else if (cmd == "heads") {
    std::string out;
    for (const auto& h : doc->heads()) out += to_hex(h) + "\n";
    if (!print(out)) return 1;
  } else {
    const auto saved = doc->save();
    atomic_file::Options options;
    options.mode = 0666;  // as a newly created file, before the file-creation mask
    if (auto written = atomic_file::replace(argv[3], saved, options); !written) {
      std::cerr << "amtool: " << written.error().message << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG, which is reported, instead of ending the
  // tool on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  // The store reports bad input as values; this only keeps an exhausted memory or a fault of the
  // store itself from ending the tool without a word.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "amtool: " << e.what() << "\n";
    return 1;
  }
}
