// A document chunk written from op column groups handed over in any order, from several threads,
// each compressed as it comes: the bytes of writing every row in one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec_document.hpp"

using namespace automerge;
using namespace automerge::codec;

namespace {

// Rows long enough for several columns of many blocks (keys, values, ids), with lists, nulls,
// successors and marks here and there so that every column has something in it.
struct Rows {
  std::vector<std::string> keys;
  std::vector<ScalarValue> values;
  std::vector<std::string> marks{"bold"};
  std::vector<std::vector<std::uint64_t>> succ;
  std::vector<DocOpRow> rows;

  explicit Rows(std::size_t n) : keys(n), values(n), succ(n), rows(n) {
    for (std::size_t i = 0; i < n; ++i) {
      DocOpRow& r = rows[i];
      r.obj_ctr = i < 10 ? 0 : 1 + i / 7;
      r.obj_actor = static_cast<std::uint32_t>(i / 5000 % 2);
      if (i % 11 == 3) {
        r.elem_ctr = i % 3 == 0 ? 0 : i - 1;
        r.elem_actor = 1;
        r.insert = true;
      } else {
        keys[i] = "cell " + std::to_string(i % 977) + "," + std::to_string(i % 13);
        r.key = &keys[i];
      }
      r.id_ctr = 100 + i;
      r.id_actor = static_cast<std::uint32_t>(i % 3 == 0);
      r.action = i % 17 == 0 ? Action::make_map : Action::set;
      if (i % 9 != 0) {
        values[i] = i % 4 == 0 ? ScalarValue{Int{static_cast<std::int64_t>(i * 7919)}}
                               : ScalarValue{"value " + std::to_string(i * 31 % 100003)};
        r.value = &values[i];
      }
      if (i % 23 == 0) succ[i] = {((i + 200) << 32) | 1};
      r.succ = succ[i];
      r.expand = i % 301 == 0;
      if (i % 401 == 0) r.mark_name = &marks[0];
    }
  }
};

const std::vector<ActorId> actors = {ActorId{0x01}, ActorId{0xab}};

void add_changes(DocumentWriter& writer, std::vector<ChangeHash>& hashes) {
  hashes.assign(3, ChangeHash{});
  for (std::uint8_t c = 0; c < 3; ++c) {
    hashes[c][0] = c + 1;
    std::vector<std::uint32_t> deps;
    if (c > 0) deps.push_back(c - 1u);
    writer.add_change(c % 2, 1 + c / 2, 100 + 20000 * (c + 1u), 1700000000 + c, c == 1 ? "second" : "", deps, {});
  }
}

TEST(DocumentWriter, GroupsHandedOverInAnyOrderWriteTheBytesOfOnePass) {
  const Rows data(40000);
  std::vector<ChangeHash> hashes;
  DocumentWriter one_pass(actors, 3);
  add_changes(one_pass, hashes);
  for (const auto& r : data.rows) one_pass.add_op(r);
  const Bytes expected = one_pass.finish(hashes);

  const std::vector<unsigned> groups = {op_group_key, op_group_object, op_group_id | op_group_rest, op_group_value};
  struct Plan {
    std::string name;
    std::vector<std::size_t> order;  // groups, in the order they are handed over
    bool threads;                    // each group written and handed over on a thread of its own
    bool compress_here;
  };
  const std::vector<Plan> plans = {
      {"in file order, here", {1, 0, 2, 3}, false, false},
      {"last first, here", {3, 2, 0, 1}, false, false},
      {"threads compressing their groups", {0, 1, 2, 3}, true, true},
      {"threads, later groups first", {3, 2, 1, 0}, true, true},
      {"threads with compression threads", {2, 0, 3, 1}, true, false},
  };
  for (const Plan& plan : plans) {
    std::vector<ChangeHash> h;
    DocumentWriter writer(actors, 3);
    add_changes(writer, h);
    writer.begin_op_columns();
    auto write = [&](std::size_t g) {
      OpColumnsWriter part(groups[g]);
      for (const auto& r : data.rows) part.add(r);
      writer.add_op_columns(part.finish(), plan.compress_here);
    };
    if (plan.threads) {
      std::vector<std::thread> writers;
      for (std::size_t g : plan.order) writers.emplace_back(write, g);
      for (auto& t : writers) t.join();
    } else {
      for (std::size_t g : plan.order) write(g);
    }
    EXPECT_TRUE(writer.finish_op_columns(h) == expected) << plan.name;
  }
}

// A group that never comes: the groups after it stop, and the chunk is not written.
TEST(DocumentWriter, AnAbandonedGroupStopsTheOthers) {
  const Rows data(40000);
  std::vector<ChangeHash> hashes;
  DocumentWriter writer(actors, 3);
  add_changes(writer, hashes);
  writer.begin_op_columns();
  std::thread value_group([&] {
    OpColumnsWriter part(op_group_value);
    for (const auto& r : data.rows) part.add(r);
    // The object group is still to come: its columns are not compressed here (the failure is
    // rethrown when it came first); nothing waits for the missing group.
    try {
      writer.add_op_columns(part.finish(), true);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the object group failed");
    }
  });
  OpColumnsWriter keys(op_group_key);
  for (const auto& r : data.rows) keys.add(r);
  writer.add_op_columns(keys.finish(), false);
  writer.abandon_op_columns(std::make_exception_ptr(std::runtime_error("the object group failed")));
  value_group.join();
  EXPECT_THROW(writer.finish_op_columns(hashes), std::runtime_error);
}

}  // namespace
