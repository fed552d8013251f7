// Remote changes that decode but do not fit the document are refused whole, with a clear text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automerge/document.hpp"
#include "codec_change.hpp"

namespace automerge {
namespace {

using ::testing::HasSubstr;

const ObjId root = ObjId::root();
const ActorId aa{0xaa};
const ActorId bb{0xbb};

// A document by aa: root "m" map (1@aa), "l" list (2@aa) holding "x" (3@aa).
Document base() {
  Document d(aa);
  (void)d.put_object(root, "m", ObjType::map);
  auto l = d.put_object(root, "l", ObjType::list);
  (void)d.insert(*l, 0, std::string("x"));
  return d;
}

ChangeOp op(std::optional<OpId> obj, OpKey key, Action action, ScalarValue value = Null{},
            std::vector<OpId> pred = {}, bool insert = false) {
  ChangeOp o;
  o.obj = obj;
  o.key = std::move(key);
  o.action = action;
  o.value = std::move(value);
  o.pred = std::move(pred);
  o.insert = insert;
  return o;
}

Bytes encode(Change c) {
  auto e = codec::encode_change(c);
  EXPECT_TRUE(e) << e.error().message;
  return e ? e->chunk : Bytes{};
}

TEST(RemoteChange, MisfitChangesAreRefusedAndChangeNothing) {
  const OpId m{1, 1}, l{2, 1}, x{3, 1};  // in bb's changes, actor index 1 is aa
  // Every change but the duplicate-id one starts with a valid op, so a partial application shows.
  const ChangeOp first = op(std::nullopt, std::string("first"), Action::set, Int{7});
  struct Case {
    const char* name;
    ActorId author;
    std::uint64_t seq, start_op;
    std::vector<ChangeOp> ops;
    const char* error;
  };
  const std::uint64_t big = std::uint64_t{1} << 32;
  std::vector<Case> cases{
      {"unknown object", bb, 1, 4, {first, op(OpId{9, 1}, std::string("k"), Action::set, Int{1})},
       "op 5@bb: unknown object 9@aa"},
      {"map key on a list", bb, 1, 4, {first, op(l, std::string("k"), Action::set, Int{1})}, "map key on a list object"},
      {"list key on a map", bb, 1, 4, {first, op(m, x, Action::set, Int{1})}, "list key on a map object"},
      {"insert into a map", bb, 1, 4, {first, op(std::nullopt, std::string("k"), Action::set, Int{1}, {}, true)},
       "insert op with a map key"},  // refused by the decoder already
      {"unknown element", bb, 1, 4, {first, op(l, OpId{7, 1}, Action::set, Int{1})}, "unknown list element"},
      {"head without insert", bb, 1, 4, {first, op(l, OpId{0, 0}, Action::set, Int{1})},
       "only an insert may refer to the list head"},
      {"unknown pred", bb, 1, 4, {first, op(std::nullopt, std::string("m"), Action::set, Int{1}, {OpId{8, 1}})},
       "unknown predecessor op"},
      {"inc by a string", bb, 1, 4, {first, op(std::nullopt, std::string("m"), Action::inc, std::string("1"), {m})},
       "inc op with a non-numeric value"},  // refused by the decoder already
      // Found by the randomised test: a del that claims to insert made a later op on "its" element
      // reach an element that was never created.
      {"insert with del", bb, 1, 4,
       {first, op(l, x, Action::del, Null{}, {}, true), op(l, OpId{5, 0}, Action::set, Int{1})},
       "an insert op must carry a value or make an object"},
      {"seq gap", bb, 2, 4, {first}, "has sequence number 2 but actor bb has 0 changes"},
      {"duplicate op id", aa, 2, 3, {op(std::nullopt, std::string("k"), Action::set, Int{1})}, "op 3@aa: duplicate op id"},
      {"counter beyond 32 bits", bb, 1, big - 1, {first, first}, "has op counters beyond 32 bits"},
  };
  for (const auto& c : cases) {
    Document d = base();
    auto heads = d.heads();
    Change ch;
    ch.actor = c.author;
    ch.seq = c.seq;
    ch.start_op = c.start_op;
    ch.deps = heads;
    if (c.author != aa) ch.other_actors = {aa};
    ch.ops = c.ops;
    auto r = d.apply_changes(encode(ch));
    ASSERT_FALSE(r) << c.name;
    EXPECT_THAT(r.error().message, HasSubstr(c.error)) << c.name;
    EXPECT_EQ(d.heads(), heads) << c.name;
    EXPECT_EQ(d.change_count(), 1u) << c.name;
    EXPECT_EQ(*d.keys(root), (std::vector<std::string>{"l", "m"})) << c.name;
  }
}

TEST(RemoteChange, DocumentStaysUsableAfterARefusedChange) {
  Document d = base();
  auto heads = d.heads();
  Change bad;
  bad.actor = bb;
  bad.start_op = 4;
  bad.deps = heads;
  bad.ops.push_back(op(OpId{99, 0}, std::string("k"), Action::set, Int{1}));
  ASSERT_FALSE(d.apply_changes(encode(bad)));
  Change good = bad;
  good.ops = {op(std::nullopt, std::string("k"), Action::set, Int{2})};
  ASSERT_TRUE(d.apply_changes(encode(good)));
  EXPECT_EQ((*d.get(root, "k"))->as_int()->value, 2);
  ASSERT_TRUE(d.put(root, "k", Int{3}));
  EXPECT_EQ(d.heads().size(), 1u);
}

}  // namespace
}  // namespace automerge
