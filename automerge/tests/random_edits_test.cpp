// Randomised properties: peers that exchange all their changes converge whatever the order, saved
// documents load back unchanged, and mutated remote changes never crash and never half-apply.
#include <gtest/gtest.h>

#include <random>

#include "automerge/document.hpp"
#include "codec_change.hpp"
#include "codec_document.hpp"
#include "codec_test_util.hpp"

namespace automerge {
namespace {

const ObjId root = ObjId::root();

// The value of a read that must succeed, by value (iterating `*result` of a temporary would dangle).
template <class T>
T ok(Result<T> r) {
  EXPECT_TRUE(r) << r.error().message;
  return r ? std::move(*r) : T{};
}

// The whole visible tree, with every concurrent value of every key and element.
std::string dump(const Document& d, const ObjId& obj) {
  std::string out;
  auto value = [&](const Value& v) {
    if (const auto* o = v.object()) {
      out += std::string(to_string(o->type)) + " " + o->id.to_string() + " " + dump(d, o->id);
    } else {
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) out += "s:" + x;
            else if constexpr (std::is_same_v<T, Int> || std::is_same_v<T, Counter>) out += "i:" + std::to_string(x.value);
            else if constexpr (std::is_same_v<T, bool>) out += x ? "true" : "false";
            else out += "other";
          },
          *v.scalar());
    }
  };
  auto type = *d.object_type(obj);
  if (type == ObjType::map || type == ObjType::table) {
    out += "{";
    for (const auto& k : ok(d.keys(obj))) {
      out += k + ":[";
      for (const auto& v : ok(d.get_all(obj, k))) {
        value(v);
        out += ";";
      }
      out += "]";
    }
    out += "}";
  } else {
    out += "[";
    for (std::size_t i = 0; i < *d.length(obj); ++i) {
      for (const auto& v : ok(d.get_all(obj, i))) {
        value(v);
        out += ";";
      }
      out += ",";
    }
    out += "]";
  }
  return out;
}

// Collects the objects reachable from the root, by kind.
void objects(const Document& d, const ObjId& obj, std::vector<ObjId>& maps, std::vector<ObjId>& lists) {
  auto type = *d.object_type(obj);
  bool is_map = type == ObjType::map || type == ObjType::table;
  (is_map ? maps : lists).push_back(obj);
  std::vector<Value> values;
  if (is_map) {
    for (const auto& k : ok(d.keys(obj)))
      for (auto& v : ok(d.get_all(obj, k))) values.push_back(v);
  } else {
    for (std::size_t i = 0; i < *d.length(obj); ++i)
      for (auto& v : ok(d.get_all(obj, i))) values.push_back(v);
  }
  for (const auto& v : values)
    if (v.object()) objects(d, v.object()->id, maps, lists);
}

void random_edit(Document& d, std::mt19937& rng) {
  std::vector<ObjId> maps, lists;
  objects(d, root, maps, lists);
  auto pick = [&](const std::vector<ObjId>& v) { return v[rng() % v.size()]; };
  static const char* keys[] = {"a", "b", "c", "list", "m"};
  std::string key = keys[rng() % 5];
  switch (rng() % 8) {
    case 0:
    case 1: (void)d.put(pick(maps), key, std::string(1, static_cast<char>('p' + rng() % 4))); break;
    case 2: (void)d.put(pick(maps), key, Int{static_cast<std::int64_t>(rng() % 3)}); break;
    case 3: (void)d.put_object(pick(maps), key, rng() % 2 ? ObjType::map : ObjType::list); break;
    case 4: (void)d.remove(pick(maps), key); break;
    case 5:
    case 6:
      if (!lists.empty()) {
        auto l = pick(lists);
        (void)d.insert(l, rng() % (*d.length(l) + 1), std::string(1, static_cast<char>('A' + rng() % 26)));
      }
      break;
    case 7:
      if (!lists.empty()) {
        auto l = pick(lists);
        if (auto n = *d.length(l)) {
          if (rng() % 2)
            (void)d.remove(l, rng() % n);
          else
            (void)d.put(l, rng() % n, std::string("set"));
        }
      }
      break;
  }
}

TEST(RandomEdits, PeersConvergeInAnyMergeOrder) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Document> peers;
    for (std::uint8_t a = 1; a <= 3; ++a) peers.emplace_back(ActorId{a});
    for (int round = 0; round < 6; ++round) {
      for (auto& p : peers) {
        for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) random_edit(p, rng);
        (void)p.commit();
      }
      // Some exchange between random pairs.
      auto a = rng() % peers.size(), b = rng() % peers.size();
      if (a != b) {
        ASSERT_TRUE(peers[a].merge(peers[b])) << seed;
      }
    }
    // Everyone takes everyone's changes, in two different orders.
    auto forward = peers[0].fork();
    for (std::size_t i = 1; i < peers.size(); ++i) ASSERT_TRUE(forward.merge(peers[i]));
    auto backward = peers[peers.size() - 1].fork();
    for (std::size_t i = peers.size() - 1; i-- > 0;) ASSERT_TRUE(backward.merge(peers[i]));
    EXPECT_EQ(forward.heads(), backward.heads()) << seed;
    EXPECT_EQ(dump(forward, root), dump(backward, root)) << seed;

    auto loaded = Document::load(forward.save());
    ASSERT_TRUE(loaded) << seed << ": " << loaded.error().message;
    EXPECT_EQ(loaded->heads(), forward.heads()) << seed;
    EXPECT_EQ(dump(*loaded, root), dump(forward, root)) << seed;
  }
}

// Reads by index find their element through an index of positions that edits keep current or make
// stale: whatever the order of appends, inserts, overwrites, removals and merges, every read
// agrees with a plain model of the list. The list spans many index blocks.
TEST(RandomEdits, ListReadsByIndexFollowEveryEdit) {
  std::mt19937 rng(7);
  Document doc(ActorId{1});
  auto list = *doc.put_object(root, "list", ObjType::list);
  std::vector<std::string> model;
  auto check_all = [&](const Document& d, const std::vector<std::string>& m, const char* where) {
    ASSERT_EQ(ok(d.length(list)), m.size()) << where;
    for (std::size_t i = 0; i < m.size(); ++i) {
      auto v = ok(d.get(list, i));
      ASSERT_TRUE(v && v->as_string()) << where << " at " << i;
      ASSERT_EQ(*v->as_string(), m[i]) << where << " at " << i;
    }
    EXPECT_FALSE(ok(d.get(list, m.size()))) << where;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string value = std::to_string(step);
    const auto n = model.size();
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2:  // append
        ASSERT_TRUE(doc.insert(list, n, value));
        model.push_back(value);
        break;
      case 3: {  // insert anywhere
        auto at = rng() % (n + 1);
        ASSERT_TRUE(doc.insert(list, at, value));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
        break;
      }
      case 4:
        if (n) {
          auto at = rng() % n;
          ASSERT_TRUE(doc.remove(list, at));
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 5:
        if (n) {
          auto at = rng() % n;
          ASSERT_TRUE(doc.put(list, at, value));
          model[at] = value;
        }
        break;
      default:  // a read between edits
        if (n) {
          auto at = rng() % n;
          auto v = ok(doc.get(list, at));
          ASSERT_TRUE(v && v->as_string()) << step;
          ASSERT_EQ(*v->as_string(), model[at]) << step;
        }
        break;
    }
    if (step % 1000 == 999) check_all(doc, model, "while editing");
  }
  // Another actor's edits arrive through a merge; then the whole history through a load.
  auto other = doc.fork();
  auto other_model = model;
  for (int k = 0; k < 50; ++k) {
    ASSERT_TRUE(other.remove(list, k * 7));
    other_model.erase(other_model.begin() + k * 7);
    ASSERT_TRUE(other.insert(list, other_model.size(), "o" + std::to_string(k)));
    other_model.push_back("o" + std::to_string(k));
  }
  check_all(doc, model, "original after the fork was edited");
  ASSERT_TRUE(doc.merge(other));
  check_all(doc, other_model, "after merge");
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  check_all(*loaded, other_model, "after load");
}

TEST(RandomEdits, MutatedRemoteChangesNeverHalfApply) {
  std::mt19937 rng(99);
  int refused = 0, accepted = 0;
  for (int round = 0; round < 60; ++round) {
    Document author(ActorId{1});
    for (int i = 0; i < 12; ++i) random_edit(author, rng);
    (void)author.commit();
    auto before = author.save();
    const auto changes_before = author.change_count();
    for (int i = 0; i < 8; ++i) random_edit(author, rng);
    (void)author.commit();
    if (author.change_count() == changes_before) continue;  // the edits changed nothing
    auto last = codec::decode_change_chunk(codec_test::change_chunks(author.save(), changes_before));
    ASSERT_TRUE(last) << last.error().message;
    if (last->change.ops.empty()) continue;

    for (int m = 0; m < 10; ++m) {
      Change c = last->change;
      auto& op = c.ops[rng() % c.ops.size()];
      switch (rng() % 6) {
        case 0: op.obj = OpId{rng() % 40 + 1, 0}; break;
        case 1: op.key = OpId{rng() % 40, 0}; break;
        case 2: op.key = std::string("k"); break;
        case 3: op.pred.push_back(OpId{rng() % 40 + 1, 0}); break;
        case 4: op.action = static_cast<Action>(rng() % 7); break;
        case 5: op.insert = !op.insert; break;
      }
      auto encoded = codec::encode_change(c);
      if (!encoded) continue;  // the encoder refuses it already
      auto doc = Document::load(before);
      ASSERT_TRUE(doc);
      auto heads = doc->heads();
      auto state = dump(*doc, root);
      if (doc->apply_changes(encoded->chunk)) {
        ++accepted;
        // Whatever was accepted saves and loads back the same.
        auto again = Document::load(doc->save());
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(dump(*again, root), dump(*doc, root));
      } else {
        ++refused;
        EXPECT_EQ(doc->heads(), heads);
        EXPECT_EQ(dump(*doc, root), state);
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace automerge
