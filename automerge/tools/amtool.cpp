// amtool: inspect and rewrite Automerge files.
//   amtool json FILE       the current-value tree as JSON
//   amtool heads FILE      the change heads, lower-case hex, one per line, sorted
//   amtool resave IN OUT   load IN and save it to OUT
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "automerge/document.hpp"

namespace {

using namespace automerge;

std::optional<std::vector<std::uint8_t>> read_file(const char* path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot open ") + path;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = std::string("cannot read ") + path;
    return std::nullopt;
  }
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

Result<void> json_value(std::string& out, const Document& doc, const Value& v);

Result<void> json_object(std::string& out, const Document& doc, const ObjectRef& obj) {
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
      for (std::size_t i = 0; i < *n; ++i) {
        if (i) out += ',';
        auto v = doc.get(obj.id, i);
        if (!v) return std::unexpected(v.error());
        if (!*v) return make_error("list element vanished");
        if (auto r = json_value(out, doc, **v); !r) return r;
      }
      out += ']';
      return {};
    }
    case ObjType::map:
    case ObjType::table: {
      auto keys = doc.keys(obj.id);
      if (!keys) return std::unexpected(keys.error());
      out += '{';
      bool first = true;
      for (const auto& k : *keys) {
        if (!first) out += ',';
        first = false;
        json_string(out, k);
        out += ':';
        auto v = doc.get(obj.id, k);
        if (!v) return std::unexpected(v.error());
        if (!*v) return make_error("map value vanished");
        if (auto r = json_value(out, doc, **v); !r) return r;
      }
      out += '}';
      return {};
    }
  }
  return {};
}

Result<void> json_value(std::string& out, const Document& doc, const Value& v) {
  if (const auto* o = v.object()) return json_object(out, doc, *o);
  json_scalar(out, *v.scalar());
  return {};
}

int usage() {
  std::cerr << "usage: amtool json FILE | amtool heads FILE | amtool resave IN OUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
    std::cout << out << "\n";
  } else if (cmd == "heads") {
    for (const auto& h : doc->heads()) std::cout << to_hex(h) << "\n";
  } else {
    auto saved = doc->save();
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
    out.close();
    if (!out) {
      std::cerr << "amtool: cannot write " << argv[3] << "\n";
      return 1;
    }
  }
  return 0;
}
