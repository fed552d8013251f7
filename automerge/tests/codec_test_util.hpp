#pragma once
// Helpers shared by the codec tests: fixture files, hex, chunk splitting.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "automerge/change.hpp"
#include "codec_chunk.hpp"
#include "codec_document.hpp"

namespace codec_test {

using automerge::Bytes;

inline std::string fixture_path(const std::string& name) {
  return std::string(TABRIN_SOURCE_DIR) + "/automerge/tests/fixtures/codec/" + name;
}

inline Bytes read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

template <class Container>
std::string to_hex(const Container& b) {
  std::string s;
  char buf[3];
  for (auto x : b) {
    snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(x));
    s += buf;
  }
  return s;
}

// The whole chunks of a file, each as its own byte string.
inline std::vector<Bytes> split_chunks(const Bytes& file) {
  std::vector<Bytes> out;
  automerge::codec::Reader r(file);
  while (!r.done()) {
    std::size_t start = r.pos();
    auto c = automerge::codec::read_chunk(r);
    if (!c) break;
    out.emplace_back(file.begin() + start, file.begin() + r.pos());
  }
  return out;
}

// The type-1 change chunks of a file, document chunks expanded into their changes, in order;
// `from` skips the first changes. Empty when the file does not decode.
inline Bytes change_chunks(const Bytes& file, std::size_t from = 0) {
  Bytes out;
  auto chunks = automerge::codec::decode_file(file);
  if (!chunks) return out;
  std::size_t i = 0;
  for (const auto& c : *chunks)
    for (const auto& ch : c.changes)
      if (i++ >= from) out.insert(out.end(), ch.chunk.begin(), ch.chunk.end());
  return out;
}

// heads.txt: "name hash hash..." per line.
inline std::map<std::string, std::vector<std::string>> fixture_heads() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(fixture_path("heads.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name, h;
    ls >> name;
    while (ls >> h) out[name].push_back(h);
  }
  return out;
}

}  // namespace codec_test
