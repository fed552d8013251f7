// Raw DEFLATE: our compressor's streams inflate back to the input, and for the reference's saved
// documents and compressed changes they are the very bytes the reference wrote.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec_chunk.hpp"
#include "codec_deflate.hpp"
#include "codec_test_util.hpp"
#include "worker_pool.hpp"

using namespace automerge;
using namespace automerge::codec;
using namespace codec_test;

namespace {

// Plain zlib inflate with no budget, so that a failure shows zlib's own message.
Bytes zlib_inflate(const Bytes& data, std::string& error) {
  z_stream zs{};
  inflateInit2(&zs, -15);
  Bytes out;
  std::uint8_t buf[1 << 15];
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  if (rc != Z_STREAM_END) error = zs.msg ? zs.msg : "stream not finished (rc " + std::to_string(rc) + ")";
  else if (zs.avail_in != 0) error = "bytes after the end of the stream";
  inflateEnd(&zs);
  return out;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

struct Case {
  std::string name;
  Bytes data;
};

std::vector<Case> round_trip_cases() {
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {0x41}});
  cases.push_back({"two bytes", {0x00, 0xff}});
  for (std::size_t n : {255u, 256u, 257u}) cases.push_back({std::to_string(n) + " text bytes", random_bytes(n, 7, 26)});
  cases.push_back({"long run of one byte", Bytes(300000, 0x61)});
  cases.push_back({"run of zeros then noise", [] {
                     Bytes b(70000, 0);
                     Bytes r = random_bytes(5000, 3);
                     b.insert(b.end(), r.begin(), r.end());
                     return b;
                   }()});
  cases.push_back({"incompressible 100 KiB (stored blocks)", random_bytes(100000, 1)});
  cases.push_back({"incompressible 16 KiB", random_bytes(16384, 2)});
  cases.push_back({"small alphabet 70 KiB", random_bytes(70000, 4, 4)});
  cases.push_back({"text-like 1.2 MiB", [] {
                     std::mt19937 rng(5);
                     const char* words[] = {"alpha", "beta", "gamma", "delta", "=SUM(A1:B2)", "42", "3.14", "\n"};
                     Bytes b;
                     while (b.size() < (1200u << 10)) {
                       const char* w = words[rng() % 8];
                       b.insert(b.end(), w, w + std::char_traits<char>::length(w));
                       b.push_back(' ');
                     }
                     return b;
                   }()});
  // A block repeated at distances near the window size: the copies lie just inside or outside
  // the 32 KiB window.
  for (std::size_t period : {32506u, 32507u, 32768u - 262u - 1u, 32767u, 32768u, 32769u}) {
    Bytes unit = random_bytes(period, static_cast<std::uint32_t>(period));
    Bytes b;
    for (int i = 0; i < 4; ++i) b.insert(b.end(), unit.begin(), unit.end());
    cases.push_back({"period " + std::to_string(period), std::move(b)});
  }
  // Every length and distance code: runs of growing length at growing distances.
  cases.push_back({"all lengths and distances", [] {
                     Bytes b = random_bytes(40000, 9);
                     std::mt19937 rng(11);
                     for (std::size_t len = 3; len <= 258; ++len) {
                       std::size_t dist = 1 + rng() % 32768;
                       std::size_t from = b.size() - std::min(dist, b.size());
                       for (std::size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
                       b.push_back(static_cast<std::uint8_t>(rng()));
                     }
                     return b;
                   }()});
  return cases;
}

TEST(CodecDeflate, RoundTripsThroughZlib) {
  for (const auto& c : round_trip_cases()) {
    Bytes packed = deflate_raw(c.data);
    std::string error;
    Bytes back = zlib_inflate(packed, error);
    EXPECT_EQ(error, "") << c.name;
    EXPECT_TRUE(back == c.data) << c.name << ": " << back.size() << " bytes back of " << c.data.size();
    // Nothing grows by more than the stored-block overhead.
    EXPECT_LE(packed.size(), c.data.size() + 5 * (c.data.size() / 16383 + 1) + 2) << c.name;
  }
}

TEST(CodecDeflate, EmptyInputIsOneFixedBlock) {
  // A final fixed-Huffman block holding only the end code.
  EXPECT_EQ(to_hex(deflate_raw({})), "0300");
}

// The columns of a saved document chunk, in file order: (spec, stored bytes).
std::vector<std::pair<std::uint64_t, Bytes>> document_columns(const Bytes& file) {
  std::vector<std::pair<std::uint64_t, Bytes>> out;
  Reader r(file);
  auto chunk = read_chunk(r).value();
  Reader b(chunk.body);
  auto nactors = b.uleb().value();
  for (std::uint64_t i = 0; i < nactors; ++i) (void)b.prefixed().value();
  auto nheads = b.uleb().value();
  (void)b.take(32 * nheads).value();
  auto changes = read_column_layout(b, true).value();
  auto ops = read_column_layout(b, true).value();
  for (const auto* layout : {&changes, &ops}) {
    std::vector<RawColumn> columns = read_column_data(b, *layout).value();
    for (const auto& c : columns) out.emplace_back(c.spec, Bytes(c.data.begin(), c.data.end()));
  }
  return out;
}

// Compresses every deflated column of a reference save again, both one after another into one
// sink and all at once, and expects the reference's bytes. Returns the columns compared.
std::size_t expect_reference_columns(const std::string& name, const Bytes& file) {
  std::vector<std::pair<std::uint64_t, Bytes>> stored = document_columns(file);
  std::vector<Bytes> plain;
  std::vector<char> compress;
  for (const auto& [spec, bytes] : stored) {
    compress.push_back((spec & deflate_bit) ? 1 : 0);
    if (!compress.back()) {
      plain.push_back(bytes);
      continue;
    }
    std::string error;
    plain.push_back(zlib_inflate(bytes, error));
    EXPECT_EQ(error, "") << name << " column " << spec;
  }
  std::vector<std::span<const std::uint8_t>> views(plain.begin(), plain.end());
  std::vector<Bytes> together = deflate_columns(views, compress);
  EXPECT_EQ(together.size(), stored.size());

  std::size_t compared = 0;
  ColumnSink sink;
  WindowMemory memory;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& [spec, bytes] = stored[i];
    if (!compress[i]) {
      sink.append(bytes.size());
      EXPECT_TRUE(together[i].empty()) << name << " column " << spec;
      continue;
    }
    Bytes one_by_one = deflate_raw(plain[i], sink, memory);
    EXPECT_TRUE(one_by_one == bytes) << name << " column " << spec << ": " << plain[i].size() << " bytes in, "
                                     << one_by_one.size() << " out, the reference wrote " << bytes.size();
    EXPECT_TRUE(together[i] == bytes) << name << " column " << spec << " compressed with the others";
    ++compared;
  }
  return compared;
}

// Long columns are compressed at the same time, the later ones guessing the vector's state until
// the ones before them are done. Here the later ones are quicker, so their guesses are checked
// afterwards and, for some of these lengths, rolled back to a flush guessed wrongly: the bytes must
// be those of compressing the columns one after another.
TEST(CodecDeflate, ColumnsCompressedTogetherMatchOneAfterAnother) {
  for (std::size_t first : {50000u, 125000u, 200000u, 275000u, 350000u}) {
    std::vector<Bytes> columns = {Bytes(300, 7),          random_bytes(first, 1), random_bytes(150000, 2, 64),
                                  Bytes(100, 1),          random_bytes(120000, 3, 40)};
    std::vector<char> compress = {1, 1, 1, 0, 1};
    std::vector<std::span<const std::uint8_t>> views(columns.begin(), columns.end());
    std::vector<Bytes> together = deflate_columns(views, compress);
    ColumnSink sink;
    WindowMemory memory;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!compress[i]) {
        sink.append(columns[i].size());
        continue;
      }
      EXPECT_TRUE(deflate_raw(columns[i], sink, memory) == together[i]) << "first column " << first << ", column " << i;
    }
  }
}

// Columns handed over in any order, by several threads, compressed on the pool or by the threads
// that hand them over: the bytes of compressing them one after another. Later long
// columns handed over first guess the state left by the earlier ones; guessing a vector with room
// to spare is wrong for some of these lengths of the first long column, so those go back to the
// flush guessed wrongly.
TEST(CodecDeflate, ColumnsAddedInAnyOrderMatchOneAfterAnother) {
  struct Plan {
    std::string name;
    std::vector<std::vector<std::size_t>> adders;  // each adder (a thread) hands over these columns in this order
    bool own_threads;  // else each adder compresses its long columns (in file order) after handing all of them over
  };
  const std::vector<Plan> plans = {
      {"file order, one adder", {{0, 1, 2, 3, 4, 5}}, true},
      {"reverse order, one adder, compressed by it", {{5, 4, 3, 2, 1, 0}}, false},
      {"long columns last first", {{4}, {2}, {5, 3, 1, 0}}, true},
      {"adders compress, later ones first", {{4, 5}, {2, 3}, {0, 1}}, false},
  };
  for (std::size_t first : {50000u, 200000u, 350000u}) {
    std::vector<Bytes> columns = {Bytes(300, 7),          random_bytes(first, 1), random_bytes(150000, 2, 64),
                                  Bytes(100, 1),          random_bytes(120000, 3, 40), random_bytes(20000, 4, 16)};
    const std::vector<char> compress = {1, 1, 1, 0, 1, 1};
    std::vector<Bytes> expected;
    ColumnSink sink;
    WindowMemory memory;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (compress[i]) {
        expected.push_back(deflate_raw(columns[i], sink, memory));
      } else {
        sink.append(columns[i].size());
        expected.emplace_back();
      }
    }
    using Guess = ColumnDeflater::Guess;
    for (const Plan& plan : plans) {
      for (Guess guess : {Guess::foreseen, Guess::room_to_spare}) {
        ColumnDeflater deflater(columns.size(), guess);
        std::vector<std::thread> adders;
        for (const auto& mine : plan.adders)
          adders.emplace_back([&, mine] {
            for (std::size_t i : mine) deflater.add(i, columns[i], compress[i], plan.own_threads);
            if (plan.own_threads) return;
            std::vector<std::size_t> in_file_order = mine;
            std::sort(in_file_order.begin(), in_file_order.end());
            for (std::size_t i : in_file_order) deflater.compress(i);
          });
        for (auto& t : adders) t.join();
        std::vector<Bytes> got = deflater.finish();
        ASSERT_EQ(got.size(), columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i)
          EXPECT_TRUE(got[i] == expected[i]) << plan.name << (guess == Guess::foreseen ? "" : ", room to spare")
                                              << ", first column " << first << ", column " << i;
      }
    }
  }
}

// Saves running on every worker of the store's pool at once, each handing its long columns to
// that same pool in reverse file order: no worker is free to take them, so the waiting threads
// compress them (a wait on a busy pool must not deadlock), and the bytes are still exact.
TEST(CodecDeflate, DeflatersOnAFullPoolFinish) {
  std::vector<Bytes> columns = {random_bytes(60000, 11, 64), Bytes(200, 3), random_bytes(40000, 12, 32),
                                random_bytes(30000, 13, 16)};
  const std::vector<std::span<const std::uint8_t>> views(columns.begin(), columns.end());
  const std::vector<char> compress = {1, 1, 1, 1};
  const std::vector<Bytes> expected = deflate_columns(views, compress);
  const std::size_t saves = 3 * automerge::detail::max_workers();
  std::vector<std::vector<Bytes>> got(saves);
  std::vector<automerge::detail::Job> jobs;
  for (std::size_t k = 0; k < saves; ++k)
    jobs.push_back(automerge::detail::run_on_pool([&, k] {
      ColumnDeflater deflater(columns.size());
      for (std::size_t i = columns.size(); i-- > 0;) deflater.add(i, columns[i], true, k % 2 == 0);
      if (k % 2 != 0)
        for (std::size_t i = 0; i < columns.size(); ++i) deflater.compress(i);
      got[k] = deflater.finish();
    }));
  for (auto& job : jobs) EXPECT_FALSE(job.wait());
  for (std::size_t k = 0; k < saves; ++k) EXPECT_TRUE(got[k] == expected) << "save " << k;
}

// The reference's compressor finds the window the column compressed before it left behind, and
// at the very end of its input the match search reads past the end: of two candidates that both
// reach the end, the one that also matches the stale byte after it wins. Here a nearer candidate
// is followed by 0x03 and a farther one by 0x00; the column before leaves 0x03 just past the end,
// so the nearer one is taken, where a zeroed window would take the farther. Compressed together,
// in either order and on threads, the bytes are those of one after the other.
TEST(CodecDeflate, TheWindowLeftByTheColumnBeforeDecidesTheLastMatch) {
  const Bytes pattern = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6};
  for (std::size_t lead : {200u, 20000u}) {  // one block; several blocks, on a thread of its own
    Bytes b = random_bytes(lead, 5, 128);
    for (const auto& [gap, after] : {std::pair{50, 0x00}, std::pair{9, 0x03}}) {
      b.insert(b.end(), pattern.begin(), pattern.end());
      b.push_back(static_cast<std::uint8_t>(after));
      Bytes filler = random_bytes(static_cast<std::size_t>(gap), 6 + static_cast<std::uint32_t>(gap), 128);
      b.insert(b.end(), filler.begin(), filler.end());
    }
    b.insert(b.end(), pattern.begin(), pattern.end());
    Bytes a = random_bytes(b.size() + 100, 7, 128);
    a[b.size()] = 0x03;

    ColumnSink sink;
    WindowMemory memory;
    const Bytes a_packed = deflate_raw(a, sink, memory);
    const Bytes b_packed = deflate_raw(b, sink, memory);
    EXPECT_TRUE(b_packed != deflate_raw(b)) << lead << ": the stale byte makes no difference";
    std::string error;
    EXPECT_TRUE(zlib_inflate(b_packed, error) == b) << lead;
    EXPECT_EQ(error, "");

    const std::vector<std::span<const std::uint8_t>> views = {a, b};
    const std::vector<char> compress = {1, 1};
    // The first column is compressed last (by finish()), so a long second column added first
    // guesses the stale bytes; guessing a fresh window, it must start over.
    using Guess = ColumnDeflater::Guess;
    for (Guess guess : {Guess::foreseen, Guess::room_to_spare})
      for (bool b_first : {false, true}) {
        ColumnDeflater deflater(2, guess);
        if (b_first) deflater.add(1, b, true);
        deflater.add(0, a, true, false);
        if (!b_first) deflater.add(1, b, true);
        std::vector<Bytes> got = deflater.finish();
        ASSERT_EQ(got.size(), 2u);
        const std::string how = std::to_string(lead) + (b_first ? ", later column first" : "") +
                                (guess == Guess::foreseen ? "" : ", room to spare");
        EXPECT_TRUE(got[0] == a_packed) << how;
        EXPECT_TRUE(got[1] == b_packed) << how;
      }
    EXPECT_TRUE(deflate_columns(views, compress)[1] == b_packed) << lead;
  }
}

// A column that never comes: whatever waits for it stops, with the reason given.
TEST(CodecDeflate, ColumnsWaitingForAnAbandonedOneStop) {
  const Bytes a = random_bytes(200000, 1, 64), b = random_bytes(150000, 2, 64);
  {
    ColumnDeflater deflater(3);
    deflater.add(1, a, true);  // waits for column 0 before it starts
    std::thread adder([&] {
      deflater.add(2, b, true, false);
      // Column 0 is still to come: nothing is compressed here (or the failure is rethrown).
      try {
        EXPECT_FALSE(deflater.compress(2));
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "column 0 failed");
      }
    });
    deflater.abandon(std::make_exception_ptr(std::runtime_error("column 0 failed")));
    adder.join();
    EXPECT_THROW(deflater.finish(), std::runtime_error);
  }
  {
    ColumnDeflater deflater(2);
    deflater.add(1, a, true);
    EXPECT_THROW(deflater.finish(), std::logic_error);  // column 0 never added
  }
  {
    ColumnDeflater deflater(2);
    deflater.add(1, a, true);
  }  // destroyed with column 1 still waiting: returns
}

TEST(CodecDeflate, WritesTheReferencesCompressedColumns) {
  std::size_t compared = 0;
  compared += expect_reference_columns("workbook", read_fixture("workbook.automerge"));
  // Columns of several blocks, where the reference's reads end calls at block boundaries.
  compared += expect_reference_columns("workbook_6000", read_fixture("../deflate/workbook_6000.automerge"));
  EXPECT_GT(compared, 0u);
}

}  // namespace
