// The document model: local writes, reads, transactions, fork, merge and remote changes.
#include "automerge/document.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "codec_test_util.hpp"

namespace automerge {
namespace {

// Dereferences the parse result unchecked, so every hex string passed here must parse; the short
// actors used below show up as the part after "@" in ids such as "1@aa".
ActorId actor(std::string_view hex) { return *actor_from_hex(hex); }
const ObjId root = ObjId::root();

// Collapses a failed lookup (the outer result) and a key with no value (the empty inner optional)
// into the same "<absent>" marker, so tests comparing strings need not tell the two apart.
std::string str(const Document& d, const ObjId& obj, std::string_view key) {
  auto v = d.get(obj, key);
  if (!v || !*v) return "<absent>";
  if (auto* s = (*v)->as_string()) return *s;
  return "<not a string>";
}

// Keeps the order get_all returns, so a test comparing against a fixed vector also checks the
// order of conflicting values; anything that is not a string becomes "<other>".
std::vector<std::string> strings(const std::vector<Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.as_string() ? *v.as_string() : "<other>");
  return out;
}

// Reads the length once, then each index, dereferencing every result unchecked: the object must
// exist and be a list or text.
std::vector<std::string> list_strings(const Document& d, const ObjId& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < *d.length(list); ++i) {
    auto v = d.get(list, i);
    out.push_back((*v)->as_string() ? *(*v)->as_string() : "<other>");
  }
  return out;
}

TEST(Document, MapPutGetKeysAndDelete) {
  Document d(actor("aa"));
  ASSERT_TRUE(d.put(root, "b", Int{2}));
  ASSERT_TRUE(d.put(root, "a", std::string("x")));
  ASSERT_TRUE(d.put(root, "\xc3\xa9", true));  // sorts after ASCII as bytes
  ASSERT_TRUE(d.put(root, "B", Null{}));
  // Keys come back in byte order: "B" (0x42) before "a" (0x61) before "b" (0x62) before the
  // two-byte UTF-8 key starting with 0xc3.
  EXPECT_EQ(*d.keys(root), (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(*d.length(root), 4u);
  EXPECT_EQ((*d.get(root, "b"))->as_int()->value, 2);
  // get returns a result wrapping an optional; a missing key is a successful lookup whose optional
  // is empty, not an error.
  EXPECT_FALSE(d.get(root, "missing")->has_value());
  ASSERT_TRUE(d.remove(root, "b"));
  EXPECT_FALSE(d.get(root, "b")->has_value());
  EXPECT_EQ(*d.keys(root), (std::vector<std::string>{"B", "a", "\xc3\xa9"}));
}

TEST(Document, EveryScalarTypeReadsBack) {
  Document d(actor("aa"));
  std::vector<ScalarValue> values{Null{},        true,          false,        Uint{18446744073709551615ull},
                                  Int{-5},       F64{1.5},      std::string("h\xc3\xa9llo"),
                                  Bytes{9, 8},   Counter{10},   Timestamp{1000},
                                  UnknownValue{12, {1, 2, 3}}};
  // Covers the edges of each type: the largest Uint, a negative Int, a multi-byte UTF-8 string and
  // a value of an unknown type code carried as raw bytes.
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(d.put(root, "k" + std::to_string(i), values[i]));
  auto check = [&](const Document& doc) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto v = doc.get(root, "k" + std::to_string(i));
      ASSERT_TRUE(v && *v) << i;
      EXPECT_EQ(*(*v)->scalar(), values[i]) << i;
    }
  };
  // The same check runs on the live document and on one loaded from its save, so each value must
  // survive encoding.
  check(d);
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  check(*loaded);
}

TEST(Document, NestedObjectsAndTheirIds) {
  Document d(actor("aaaa"));
  auto wb = d.put_object(root, "wb", ObjType::map);
  ASSERT_TRUE(wb);
  // Ids are counter@actor, one counter per op: "wb" is op 1, "sheets" op 2 and the inserted map op
  // 3.
  EXPECT_EQ(wb->to_string(), "1@aaaa");
  auto sheets = d.put_object(*wb, "sheets", ObjType::list);
  auto sheet = d.insert_object(*sheets, 0, ObjType::map);
  EXPECT_EQ(sheet->to_string(), "3@aaaa");
  EXPECT_EQ(*ObjId::parse("3@aaaa"), *sheet);
  auto v = d.get(*sheets, 0);
  ASSERT_TRUE(v && *v && (*v)->object());
  EXPECT_EQ((*v)->object()->id, *sheet);
  EXPECT_EQ((*v)->object()->type, ObjType::map);
  EXPECT_EQ(*d.object_type(*sheets), ObjType::list);
  EXPECT_EQ(ObjId::root().to_string(), "_root");
  // Each string is malformed in one way: empty, a zero counter, a missing actor or counter, a
  // non-numeric counter, an odd-length or non-hex actor, a leading zero, or the root name in the
  // wrong case.
  for (const char* bad : {"", "0@aa", "1@", "@aa", "x@aa", "1@a", "01@aa", "1@zz", "_Root"})
    EXPECT_FALSE(ObjId::parse(bad)) << bad;
}

TEST(Document, ListInsertPutRemove) {
  Document d(actor("aa"));
  auto l = *d.put_object(root, "l", ObjType::list);
  ASSERT_TRUE(d.insert(l, 0, std::string("b")));
  ASSERT_TRUE(d.insert(l, 0, std::string("a")));
  // Index 2 equals the length of [a, b], so this appends; the next insert at 2 then lands between
  // "b" and "d".
  ASSERT_TRUE(d.insert(l, 2, std::string("d")));
  ASSERT_TRUE(d.insert(l, 2, std::string("c")));
  EXPECT_EQ(list_strings(d, l), (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_TRUE(d.remove(l, 1));
  ASSERT_TRUE(d.put(l, 0, std::string("A")));
  ASSERT_TRUE(d.insert(l, 1, std::string("x")));  // lands after "A", before the deleted "b"
  EXPECT_EQ(list_strings(d, l), (std::vector<std::string>{"A", "x", "c", "d"}));
  EXPECT_FALSE(d.get(l, 4)->has_value());

  // Inserting accepts an index up to the length (appending), so 5 fails on a list of 4, while
  // remove and put need an index below the length, so 4 already fails for them.
  auto bad = d.insert(l, 5, Int{1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "index 5 is out of range (length 4)");
  EXPECT_EQ(d.remove(l, 4).error().message, "index 4 is out of range (length 4)");
  EXPECT_EQ(d.put(l, 9, Int{1}).error().message, "index 9 is out of range (length 4)");
}

TEST(Document, ErrorsForUnknownObjectsAndWrongKinds) {
  Document d(actor("aa"));
  auto l = *d.put_object(root, "l", ObjType::list);
  auto m = *d.put_object(root, "m", ObjType::map);
  // Both the counter and the actor must match an existing object; 9@aa and 1@bb were never created
  // here.
  EXPECT_EQ(d.get(ObjId(9, actor("aa")), "k").error().message, "unknown object 9@aa");
  EXPECT_EQ(d.get(ObjId(1, actor("bb")), "k").error().message, "unknown object 1@bb");
  EXPECT_EQ(d.put(l, "k", Int{1}).error().message, "object 1@aa is a list, not a map");
  EXPECT_EQ(d.insert(m, 0, Int{1}).error().message, "object 2@aa is a map, not a list");
  EXPECT_EQ(d.keys(l).error().message, "object 1@aa is a list, not a map");
  EXPECT_EQ(d.put(root, "k", std::string("\xff")).error().message, "string value is not valid UTF-8");
  EXPECT_EQ(d.put(root, "\xc3", Int{1}).error().message, "map key is not valid UTF-8");
  EXPECT_EQ(d.increment(root, "nothing", 1).error().message, "no counter to increment");
  ASSERT_TRUE(d.put(root, "i", Int{1}));
  EXPECT_EQ(d.increment(root, "i", 1).error().message, "the value to increment is not a counter");
  EXPECT_EQ(d.commit({"\xff", 0}).error().message, "commit message is not valid UTF-8");
  // Three ops are pending: the list, the map and "i"; none of the refused writes above added one.
  EXPECT_EQ(d.pending_ops(), 3u);  // the failed commit kept the transaction
}

TEST(Document, EditsThatChangeNothingCreateNoChange) {
  Document d(actor("aa"));
  ASSERT_TRUE(d.put(root, "k", std::string("v")));
  auto h1 = d.heads();
  // No commit was called, yet there is already one head, and change_count below counts two:
  // reading the heads sees the open edit as a committed change.
  ASSERT_EQ(h1.size(), 1u);
  ASSERT_TRUE(d.put(root, "k", std::string("v")));  // same type and value
  ASSERT_TRUE(d.remove(root, "missing"));
  EXPECT_EQ(d.pending_ops(), 0u);
  EXPECT_EQ(d.heads(), h1);
  // Int{1} differs in type from the string "v", so this is a real op and a second change.
  ASSERT_TRUE(d.put(root, "k", Int{1}));  // same text of a value is not the same value
  EXPECT_NE(d.heads(), h1);
  EXPECT_EQ(d.change_count(), 2u);
  // A new object is always an op, even when the key already holds an equal one.
  ASSERT_TRUE(d.put_object(root, "m", ObjType::map));
  ASSERT_TRUE(d.put_object(root, "m", ObjType::map));
  EXPECT_EQ(d.pending_ops(), 2u);
}

TEST(Document, CountersSumIncrements) {
  Document d(actor("aa"));
  ASSERT_TRUE(d.put(root, "c", Counter{10}));
  ASSERT_TRUE(d.increment(root, "c", 5));
  ASSERT_TRUE(d.increment(root, "c", -2));
  // 10 + 5 - 2 = 13.
  EXPECT_EQ(*(*d.get(root, "c"))->scalar(), ScalarValue(Counter{13}));
  auto other = d.fork();
  ASSERT_TRUE(other.increment(root, "c", 100));
  ASSERT_TRUE(d.increment(root, "c", 1000));
  ASSERT_TRUE(d.merge(other));
  // Both sides start at 13 and add their own increments: 13 + 100 + 1000 = 1113.
  EXPECT_EQ(*(*d.get(root, "c"))->scalar(), ScalarValue(Counter{1113}));
  EXPECT_EQ(d.get_all(root, "c")->size(), 1u);  // increments do not make conflicts
}

TEST(Document, ConcurrentPutsConflictAndConverge) {
  Document base(actor("aa"));
  ASSERT_TRUE(base.put(root, "k", std::string("base")));
  auto b = base.fork();
  // The forks keep the base's history but write as new actors, so their puts on "k" are concurrent
  // ops 2@bb and 2@cc.
  b.set_actor(actor("bb"));
  auto c = base.fork();
  c.set_actor(actor("cc"));
  ASSERT_TRUE(b.put(root, "k", std::string("from-bb")));
  ASSERT_TRUE(c.put(root, "k", std::string("from-cc")));

  auto bc = b.fork();
  ASSERT_TRUE(bc.merge(c));
  auto cb = c.fork();
  ASSERT_TRUE(cb.merge(b));
  for (auto* m : {&bc, &cb}) {
    EXPECT_EQ(str(*m, root, "k"), "from-cc");  // 2@cc > 2@bb
    EXPECT_EQ(strings(*m->get_all(root, "k")), (std::vector<std::string>{"from-bb", "from-cc"}));
  }
  EXPECT_EQ(bc.heads(), cb.heads());
  // Neither side's change saw the other's, so both stay heads until a later change depends on
  // them.
  EXPECT_EQ(bc.heads().size(), 2u);
  auto copy = bc.fork();  // a fork carries the conflict
  EXPECT_EQ(strings(*copy.get_all(root, "k")), (std::vector<std::string>{"from-bb", "from-cc"}));

  // Putting the value that already wins resolves the conflict with a delete of the loser.
  ASSERT_TRUE(bc.put(root, "k", std::string("from-cc")));
  EXPECT_EQ(bc.pending_ops(), 1u);
  EXPECT_EQ(strings(*bc.get_all(root, "k")), (std::vector<std::string>{"from-cc"}));
  // The resolving change depends on both former heads, which leaves one head.
  EXPECT_EQ(bc.heads().size(), 1u);
}

TEST(Document, ConcurrentListInsertsFollowRga) {
  // Base [x]; bb inserts b1, b2 after x; cc inserts c1 after x and deletes x.
  Document base(actor("aa"));
  auto l = *base.put_object(root, "l", ObjType::list);
  ASSERT_TRUE(base.insert(l, 0, std::string("x")));
  auto b = base.fork();
  b.set_actor(actor("bb"));
  auto c = base.fork();
  c.set_actor(actor("cc"));
  ASSERT_TRUE(b.insert(l, 1, std::string("b1")));
  ASSERT_TRUE(b.insert(l, 2, std::string("b2")));
  ASSERT_TRUE(c.insert(l, 1, std::string("c1")));
  // Removing x does not remove the positions that inserts anchor to, so b's inserts after x still
  // land after c1 in the merged list.
  ASSERT_TRUE(c.remove(l, 0));
  auto bc = b.fork();
  ASSERT_TRUE(bc.merge(c));
  auto cb = c.fork();
  ASSERT_TRUE(cb.merge(b));
  // c1 is 3@cc, b1 is 3@bb: the higher id comes first.
  EXPECT_EQ(list_strings(bc, l), (std::vector<std::string>{"c1", "b1", "b2"}));
  EXPECT_EQ(list_strings(cb, l), list_strings(bc, l));
  EXPECT_EQ(bc.heads(), cb.heads());
}

TEST(Document, DeleteAgainstConcurrentUpdateKeepsTheUpdate) {
  Document base(actor("aa"));
  ASSERT_TRUE(base.put(root, "k", Int{1}));
  auto b = base.fork();
  ASSERT_TRUE(b.put(root, "k", Int{2}));
  // The delete only covers the op the base had seen (the put of 1); b's put of 2 is concurrent
  // with it and survives the merge.
  ASSERT_TRUE(base.remove(root, "k"));
  ASSERT_TRUE(base.merge(b));
  EXPECT_EQ((*base.get(root, "k"))->as_int()->value, 2);
}

TEST(Document, DepsIncludeTheActorsOwnPreviousChange) {
  // After merging a change that builds on its own, the actor's next change lists both.
  Document a(actor("aa"));
  ASSERT_TRUE(a.put(root, "x", Int{1}));
  auto first = a.heads();
  auto b = a.fork();
  ASSERT_TRUE(b.put(root, "y", Int{2}));
  auto b_heads = b.heads();
  ASSERT_TRUE(a.merge(b));
  EXPECT_EQ(a.heads(), b_heads);
  ASSERT_TRUE(a.put(root, "z", Int{3}));
  auto h = a.commit();
  ASSERT_TRUE(h && *h);
  // Reload to read the change back through a peer: its deps must name both.
  auto peer = Document::load(a.save());
  ASSERT_TRUE(peer);
  // Only the newest change is a head, because it depends on both the actor's first change and the
  // merged one; the history holds three changes: x, y and z.
  EXPECT_EQ(peer->heads(), std::vector<ChangeHash>{**h});
  EXPECT_EQ(peer->change_count(), 3u);
}

TEST(Document, ForkIsIndependentAndMovesToAnotherThread) {
  Document d(actor("aa"));
  ASSERT_TRUE(d.put(root, "k", Int{1}));
  auto f = d.fork();
  // A fork writes as a new 16-byte actor, so its changes never share sequence numbers with the
  // original's.
  EXPECT_NE(f.actor(), d.actor());
  EXPECT_EQ(f.actor().size(), 16u);
  EXPECT_EQ(f.heads(), d.heads());
  std::vector<std::uint8_t> saved;
  // The fork is moved into the thread and edited there; the original keeps its own value of "k".
  std::thread worker([doc = std::move(f), &saved]() mutable {
    (void)doc.put(root, "k", Int{2});
    saved = doc.save();
  });
  worker.join();
  EXPECT_EQ((*d.get(root, "k"))->as_int()->value, 1);
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded->get(root, "k"))->as_int()->value, 2);
}

TEST(Document, ForksShareNothingThatChanges) {
  // A fork shares its state until one side writes; writes on either side stay on that side, also
  // while the other side is being read on another thread.
  Document d(actor("aa"));
  auto l = *d.put_object(root, "l", ObjType::list);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(d.insert(l, static_cast<std::size_t>(i), Int{i}));
  auto heads = d.heads();
  std::vector<Document> forks;
  for (int i = 0; i < 4; ++i) forks.push_back(d.fork());
  std::vector<std::thread> workers;
  std::vector<std::string> results(forks.size());
  for (std::size_t i = 0; i < forks.size(); ++i) {
    workers.emplace_back([doc = std::move(forks[i]), &out = results[i], i, l]() mutable {
      // Only odd forks write, so results are "50/1" for even forks and "50/1/i" for odd ones; a
      // fork's one change builds on the single shared head, so each still has one head.
      if (i % 2) (void)doc.put(root, "by", Int{static_cast<std::int64_t>(i)});
      auto loaded = Document::load(doc.save());
      out = std::to_string(*loaded->length(l)) + "/" + std::to_string(loaded->heads().size());
      if (i % 2) out += "/" + std::to_string((*doc.get(root, "by"))->as_int()->value);
    });
  }
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(d.remove(l, 0));  // the original changes meanwhile
  for (auto& w : workers) w.join();
  EXPECT_EQ(results, (std::vector<std::string>{"50/1", "50/1/1", "50/1", "50/1/3"}));
  EXPECT_EQ(*d.length(l), 0u);
  EXPECT_NE(d.heads(), heads);
  EXPECT_FALSE(d.get(root, "by")->has_value());
}

TEST(Document, SaveLoadRoundTripKeepsHeadsAndHistory) {
  Document d(actor("aa"));
  auto m = *d.put_object(root, "m", ObjType::map);
  ASSERT_TRUE(d.put(m, "s", std::string("v")));
  (void)d.commit({"first", 7});
  auto l = *d.put_object(m, "l", ObjType::list);
  ASSERT_TRUE(d.insert(l, 0, Int{1}));
  auto bytes = d.save();
  auto loaded = Document::load(bytes);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->heads(), d.heads());
  EXPECT_EQ(loaded->save(), bytes);
  // A loaded document writes as its own actor rather than the one that saved it.
  EXPECT_NE(loaded->actor(), d.actor());
  EXPECT_EQ(str(*loaded, m, "s"), "v");

  auto empty = Document::load({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->heads().empty());
  // An empty document saves as the reference saves one: an empty document chunk.
  std::ifstream in(std::string(TABRIN_SOURCE_DIR) + "/automerge/tests/fixtures/reference/empty.saved.automerge",
                   std::ios::binary);
  const std::vector<std::uint8_t> reference_empty(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(reference_empty.empty());
  EXPECT_EQ(Document(actor("aa")).save(), reference_empty);
  auto reloaded = Document::load(reference_empty);
  ASSERT_TRUE(reloaded) << reloaded.error().message;
  EXPECT_TRUE(reloaded->heads().empty());
}

TEST(Document, RemoteChangesWaitForTheirDependencies) {
  Document a(actor("aa"));
  ASSERT_TRUE(a.put(root, "k", Int{1}));
  // Only the first change exists at this point; later saves hold both, and skipping one leaves
  // just the second.
  auto first = codec_test::change_chunks(a.save());
  ASSERT_TRUE(a.put(root, "k", Int{2}));
  auto both = codec_test::change_chunks(a.save());
  auto second = codec_test::change_chunks(a.save(), 1);

  Document b(actor("bb"));
  // The second change depends on the first, which b lacks, so it is queued: no heads, no value.
  ASSERT_TRUE(b.apply_changes(second));
  EXPECT_EQ(b.queued_change_count(), 1u);
  EXPECT_TRUE(b.heads().empty());
  EXPECT_FALSE(b.get(root, "k")->has_value());
  ASSERT_TRUE(b.apply_changes(first));
  EXPECT_EQ(b.queued_change_count(), 0u);
  EXPECT_EQ((*b.get(root, "k"))->as_int()->value, 2);
  EXPECT_EQ(b.heads(), a.heads());
  ASSERT_TRUE(b.apply_changes(both));  // already present: nothing happens
  EXPECT_EQ(b.change_count(), 2u);

  auto missing = Document::load(second);
  ASSERT_FALSE(missing);
  // rfind at position 0 tests that the message starts with this text; loading refuses a history
  // with missing dependencies instead of queueing.
  EXPECT_EQ(missing.error().message.rfind("missing deps: change ", 0), 0u) << missing.error().message;
}

TEST(Document, RollbackDiscardsOnlyTheOpenTransaction) {
  // A history of two actors, one change of the second still waiting for its dependency, then a
  // half-made edit of every kind: the rollback leaves exactly the committed state, and the
  // document goes on taking edits and syncing as before.
  Document peer(actor("bb"));
  ASSERT_TRUE(peer.put(root, "peer", Int{1}));
  const auto peer_first = codec_test::change_chunks(peer.save());
  ASSERT_TRUE(peer.put(root, "peer", Int{2}));
  const auto peer_second = codec_test::change_chunks(peer.save(), 1);

  Document d(actor("aa"));
  auto m = *d.put_object(root, "m", ObjType::map);
  ASSERT_TRUE(d.put(m, "s", std::string("kept")));
  auto l = *d.put_object(root, "l", ObjType::list);
  ASSERT_TRUE(d.insert(l, 0, Int{1}));
  ASSERT_TRUE(d.apply_changes(peer_first));
  ASSERT_TRUE(d.apply_changes(peer_second));
  // The peer's second change is already applied, so this adds nothing.
  ASSERT_TRUE(d.apply_changes(codec_test::change_chunks(peer.save(), 1)));  // nothing new
  Document late(actor("cc"));
  ASSERT_TRUE(late.put(root, "late", Int{1}));
  (void)late.commit();
  ASSERT_TRUE(late.put(root, "late", Int{2}));
  const auto late_second = codec_test::change_chunks(late.save(), 1);
  // Only the second of late's two changes arrives, so it waits in the queue across the rollback
  // below.
  ASSERT_TRUE(d.apply_changes(late_second));
  ASSERT_EQ(d.queued_change_count(), 1u);
  const auto heads = d.heads();
  const auto saved = d.save();
  const auto changes = d.change_count();

  ASSERT_TRUE(d.put(m, "s", std::string("half")));
  ASSERT_TRUE(d.remove(m, "s"));
  auto made = *d.put_object(m, "new", ObjType::text);
  ASSERT_TRUE(d.insert(made, 0, std::string("x")));
  ASSERT_TRUE(d.insert(l, 1, Int{2}));
  ASSERT_TRUE(d.remove(l, 0));
  // A local put over a value that came from the peer; the rollback must restore the peer's 2.
  ASSERT_TRUE(d.put(root, "peer", Int{9}));
  ASSERT_GT(d.pending_ops(), 0u);

  ASSERT_TRUE(d.rollback());
  EXPECT_EQ(d.pending_ops(), 0u);
  EXPECT_EQ(d.heads(), heads);
  EXPECT_EQ(d.change_count(), changes);
  EXPECT_EQ(d.save(), saved);
  EXPECT_EQ(str(d, m, "s"), "kept");
  EXPECT_EQ(*d.keys(m), (std::vector<std::string>{"s"}));
  EXPECT_EQ(*d.length(l), 1u);
  EXPECT_EQ((*d.get(root, "peer"))->as_int()->value, 2);
  EXPECT_EQ(d.actor(), actor("aa"));
  EXPECT_EQ(d.queued_change_count(), 1u);
  ASSERT_TRUE(d.rollback());  // nothing open: nothing changes
  EXPECT_EQ(d.heads(), heads);

  // Later edits continue the actor's sequence, the queued change still completes, and a peer
  // takes the result.
  ASSERT_TRUE(d.insert(l, 1, Int{3}));
  // The full history brings late's first change; its second is already queued and now applies, so
  // the queue empties.
  ASSERT_TRUE(d.apply_changes(codec_test::change_chunks(late.save())));
  EXPECT_EQ(d.queued_change_count(), 0u);
  EXPECT_EQ((*d.get(root, "late"))->as_int()->value, 2);
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->heads(), d.heads());
  EXPECT_EQ(*loaded->length(l), 2u);
}

TEST(Document, ChangesInReverseOrderLoad) {
  // Two actors taking turns, so every change waits for the one before it.
  Document a(actor("aa"));
  auto b = a.fork();
  for (int i = 0; i < 300; ++i) {
    Document& d = i % 2 ? b : a;
    Document& other = i % 2 ? a : b;
    ASSERT_TRUE(d.put(root, "k" + std::to_string(i % 7), Int{i}));
    ASSERT_TRUE(other.merge(d));
  }
  // Split the saved file into its chunks: magic and checksum (8 bytes), type, uLEB body length, body.
  auto all = codec_test::change_chunks(a.save());
  std::vector<std::vector<std::uint8_t>> parts;
  for (std::size_t pos = 0; pos < all.size();) {
    // The header before the length is 4 magic bytes, 4 checksum bytes and 1 type byte, so the uLEB
    // length starts 9 bytes in.
    std::size_t p = pos + 9, len = 0;
    // Little-endian base 128: seven bits per byte, high bit set on every byte but the last.
    for (int shift = 0;; shift += 7) {
      len |= static_cast<std::size_t>(all[p] & 0x7f) << shift;
      if (!(all[p++] & 0x80)) break;
    }
    parts.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(pos), all.begin() + static_cast<std::ptrdiff_t>(p + len));
    pos = p + len;
  }
  ASSERT_EQ(parts.size(), 300u);
  std::vector<std::uint8_t> reversed;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) reversed.insert(reversed.end(), it->begin(), it->end());
  auto loaded = Document::load(reversed);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->heads(), a.heads());
  EXPECT_EQ(loaded->change_count(), 300u);
  // The last i below 300 with i % 7 == 6 is 293, so "k6" holds 293.
  EXPECT_EQ((*loaded->get(root, "k6"))->as_int()->value, 293);
}

TEST(Document, DuplicateSequenceNumbersAreRejected) {
  Document a(actor("aa"));
  ASSERT_TRUE(a.put(root, "k", Int{1}));
  auto one = a.save();
  // Both documents give actor aa a first change with sequence number 1 but different content and
  // hashes.
  Document b(actor("aa"));  // same actor, a different first change
  ASSERT_TRUE(b.put(root, "k", Int{2}));
  auto two = b.save();
  std::vector<std::uint8_t> file = one;
  file.insert(file.end(), two.begin(), two.end());
  auto loaded = Document::load(file);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message.rfind("duplicate sequence number 1 for actor aa", 0), 0u) << loaded.error().message;

  Document c(actor("cc"));
  ASSERT_TRUE(c.apply_changes(one));
  // Applying the clashing change fails as a whole, leaving the value from the first change.
  auto r = c.apply_changes(two);
  ASSERT_FALSE(r);
  EXPECT_EQ((*c.get(root, "k"))->as_int()->value, 1);  // nothing of the bad change applied
}

TEST(Document, MergeIntoAnEmptyDocumentTakesEverything) {
  Document a(actor("aa"));
  auto m = *a.put_object(root, "wb", ObjType::map);
  ASSERT_TRUE(a.put(m, "name", std::string("x")));
  Document live(actor("bb"));
  EXPECT_TRUE(live.heads().empty());
  // merge returns the resulting heads, here exactly those of the source, since the target had no
  // history of its own.
  auto h = live.merge(a);
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, a.heads());
  EXPECT_EQ(str(live, m, "name"), "x");
  EXPECT_EQ(live.actor(), actor("bb"));
}

}  // namespace
}  // namespace automerge
