// Reading document chunks and files: every check of the format, ops decoded straight into rows.
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

#include "codec_deflate.hpp"
#include "codec_document.hpp"
#include "codec_document_chunk.hpp"
#include "worker_pool.hpp"

namespace automerge::codec {

using namespace document_chunk;

// ---- loading --------------------------------------------------------------------------------

namespace {

struct Columns {
  std::map<std::uint64_t, std::span<const std::uint8_t>> data;
  std::span<const std::uint8_t> get(std::uint64_t spec) const {
    auto it = data.find(spec);
    return it == data.end() ? std::span<const std::uint8_t>{} : it->second;
  }
};

Result<Columns> attach(const std::vector<RawColumn>& raw, std::deque<Bytes>& inflated, Budget& budget) {
  Columns cols;
  for (const auto& c : raw) {
    if (c.spec & deflate_bit) {
      TABRIN_TRY(auto data, inflate_raw(c.data, budget));
      inflated.push_back(std::move(data));
      cols.data[c.spec & ~deflate_bit] = inflated.back();
    } else {
      cols.data[c.spec] = c.data;
    }
  }
  return cols;
}

// The change and op columns, the deflated ones inflated. When there are several large deflated
// columns, the ones that the change rows and pass 1 of the op rows do not read are inflated on
// threads (largest first) while the others are inflated here and those first steps run; finish()
// then adds them. The threads share the budget's allowance. If any column fails, all are inflated
// again one after another, so that the error is the one a single thread meets first; and such an
// error comes before any error of the rows (see decode_document_rows).
class ColumnInflation {
 public:
  ColumnInflation(std::vector<RawColumn> craw, std::vector<RawColumn> oraw, const Budget& budget)
      : craw_(std::move(craw)), oraw_(std::move(oraw)), budget_(budget), left_(budget.inflated_bytes) {}
  ColumnInflation(const ColumnInflation&) = delete;
  ColumnInflation& operator=(const ColumnInflation&) = delete;

  // Starts: gives the columns the first steps read (all columns when no threads are worth it).
  // `late(spec)` tells an op column that only pass 2 reads.
  template <class Late>
  Result<std::pair<Columns, Columns>> start(std::deque<Bytes>& inflated, Budget& budget, const Late& late) {
    std::size_t compressed = 0, deflated = 0;
    for (const auto* raw : {&craw_, &oraw_})
      for (const auto& c : *raw)
        if (c.spec & deflate_bit) ++deflated, compressed += c.data.size();
    constexpr std::size_t parallel_from = 64 * 1024;  // compressed bytes; below this threads cost more
    if (deflated < 2 || compressed < parallel_from) {
      done_ = true;
      TABRIN_TRY(Columns cc, attach(craw_, inflated, budget));
      TABRIN_TRY(Columns oc, attach(oraw_, inflated, budget));
      return std::pair{std::move(cc), std::move(oc)};
    }
    std::vector<const RawColumn*> early;
    for (const auto& c : craw_)
      if (c.spec & deflate_bit) early.push_back(&c);
    for (const auto& c : oraw_)
      if (c.spec & deflate_bit) (late(c.spec & ~deflate_bit) ? jobs_ : early).push_back(&c);
    // Largest first, taken by whichever thread is free.
    std::stable_sort(jobs_.begin(), jobs_.end(),
                     [](const RawColumn* a, const RawColumn* b) { return a->data.size() > b->data.size(); });
    out_.resize(jobs_.size());
    thrown_.resize(jobs_.size());
    constexpr std::size_t max_threads = 3;
    threads_.reserve(max_threads);
    for (std::size_t t = 0; t < std::min(max_threads, jobs_.size()); ++t) {
      threads_.push_back(detail::run_on_pool([this] { work(); }));
      if (!threads_.back().started()) break;  // no worker available: finish() takes what is left
    }
    Budget mine = budget;
    mine.shared_inflated = &left_;
    std::pair<Columns, Columns> cols;
    for (auto [raw, into] : {std::pair{&craw_, &cols.first}, std::pair{&oraw_, &cols.second}})
      for (const auto& c : *raw) {
        if (!(c.spec & deflate_bit)) {
          into->data[c.spec] = c.data;
        } else if (std::find(early.begin(), early.end(), &c) != early.end()) {
          auto data = inflate_raw(c.data, mine);
          if (!data) {
            failed_ = true;
            return first_error();
          }
          inflated.push_back(std::move(*data));
          into->data[c.spec & ~deflate_bit] = inflated.back();
        }
      }
    return cols;
  }

  // Adds the columns inflated on threads to `oc` (after joining them), and charges the budget.
  Result<void> finish(std::deque<Bytes>& inflated, Budget& budget, Columns& oc) {
    if (done_) return {};
    wait();
    for (const auto& r : out_)
      if (!r) failed_ = true;
    if (failed_) return first_error();
    done_ = true;
    budget.inflated_bytes = left_.load();
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      inflated.push_back(std::move(*out_[j]));
      oc.data[jobs_[j]->spec & ~deflate_bit] = inflated.back();
    }
    return {};
  }

  // After an error of the rows before finish(): an inflation error, if any, comes first.
  std::optional<Error> error_before_rows() {
    if (done_) return std::nullopt;
    wait();
    for (const auto& r : out_)
      if (!r) failed_ = true;
    if (!failed_) return std::nullopt;
    return first_error().error();
  }

 private:
  void work() {
    Budget mine = budget_;
    mine.shared_inflated = &left_;
    for (std::size_t k; (k = next_.fetch_add(1)) < jobs_.size();) {
      try {
        out_[k] = inflate_raw(jobs_[k]->data, mine);
      } catch (...) {
        thrown_[k] = std::current_exception();
      }
    }
  }
  // A failure inside a worker (no memory) is thrown here, on the loading thread.
  void wait() {
    work();  // whatever no worker has taken yet
    for (auto& t : threads_) (void)t.wait();
    threads_.clear();
    for (auto& e : thrown_)
      if (e) std::rethrow_exception(e);
  }
  // The error of inflating every column in file order.
  std::unexpected<Error> first_error() {
    wait();
    done_ = true;
    std::deque<Bytes> scratch;
    Budget budget = budget_;
    if (auto r = attach(craw_, scratch, budget); !r) return std::unexpected(r.error());
    if (auto r = attach(oraw_, scratch, budget); !r) return std::unexpected(r.error());
    return std::unexpected(Error{"compressed data inflates beyond the allowed size"});  // the threads' sum
  }

  std::vector<RawColumn> craw_, oraw_;
  Budget budget_;  // as it was before inflating
  std::atomic<std::uint64_t> left_;
  std::atomic<std::size_t> next_{0};
  std::vector<const RawColumn*> jobs_;  // inflated on threads
  std::vector<Result<Bytes>> out_;
  std::vector<std::exception_ptr> thrown_;
  std::vector<detail::Job> threads_;  // declared last: waited for first when destroyed
  bool failed_ = false, done_ = false;
};

Result<void> same_rows(std::size_t len, std::uint64_t spec, std::size_t want, const char* what) {
  if (len != 0 && len != want)
    return fail(std::string(what) + " column " + std::to_string(spec) + " has " + std::to_string(len) +
                " rows, expected " + std::to_string(want));
  return {};
}

Result<DocumentRows> decode_rows(std::span<const std::uint8_t> body, Budget& budget,
                                 std::optional<ColumnInflation>& inflation) {
  Reader r(body);
  TABRIN_TRY(std::uint64_t nactors, r.uleb());
  if (nactors > r.remaining()) return fail("truncated document: actor list");
  std::vector<ActorId> actors;
  actors.reserve(nactors);
  for (std::uint64_t i = 0; i < nactors; ++i) {
    TABRIN_TRY(auto a, r.prefixed());
    if (a.empty()) return fail("document lists an empty actor id");
    actors.emplace_back(a.begin(), a.end());
    if (i > 0 && !(actors[i - 1] < actors[i])) return fail("document actors are not sorted");
  }
  if (nactors >= max_counter) return fail("too many actors");
  TABRIN_TRY(std::uint64_t nheads, r.uleb());
  if (nheads > r.remaining() / 32) return fail("truncated document: heads");
  DocumentRows out;
  out.heads.resize(nheads);
  for (auto& h : out.heads) {
    TABRIN_TRY(auto b, r.take(32));
    std::copy(b.begin(), b.end(), h.begin());
  }
  TABRIN_TRY(auto clayout, read_column_layout(r, true));
  TABRIN_TRY(auto olayout, read_column_layout(r, true));
  TABRIN_TRY(auto craw, read_column_data(r, clayout));
  TABRIN_TRY(auto oraw, read_column_data(r, olayout));
  for (std::uint64_t i = 0; i < nheads && !r.done(); ++i) TABRIN_CHECK(r.uleb());  // heads index: optional, unused
  if (!r.done()) return fail("unexpected data after the document's heads index");

  // Pass 2 is the only reader of the op columns other than ids and successors.
  auto late = [](std::uint64_t spec) {
    return spec != op_id_actor && spec != op_id_ctr && spec != op_succ_group && spec != op_succ_actor &&
           spec != op_succ_ctr;
  };
  inflation.emplace(std::move(craw), std::move(oraw), budget);
  TABRIN_TRY(auto started, inflation->start(out.inflated, budget, late));
  auto& [cc, oc] = started;

  // Change rows: counted first in the actor column, and no other change column may have more.
  TABRIN_TRY(const std::uint64_t m64, count_uleb_rows(cc.get(ch_actor), budget));
  TABRIN_CHECK(budget.take_ops(m64));
  TABRIN_TRY(auto c_actor, decode_uleb_column(cc.get(ch_actor), budget, m64));
  const std::size_t m = c_actor.size();
  TABRIN_TRY(auto c_seq, decode_delta_column(cc.get(ch_seq), budget, m));
  TABRIN_CHECK(same_rows(c_seq.size(), ch_seq, m, "change"));
  TABRIN_TRY(auto c_max, decode_delta_column(cc.get(ch_max_op), budget, m));
  TABRIN_CHECK(same_rows(c_max.size(), ch_max_op, m, "change"));
  TABRIN_TRY(auto c_time, decode_delta_column(cc.get(ch_time), budget, m));
  TABRIN_CHECK(same_rows(c_time.size(), ch_time, m, "change"));
  TABRIN_TRY(auto c_msg, decode_string_column(cc.get(ch_message), budget, m));
  TABRIN_CHECK(same_rows(c_msg.size(), ch_message, m, "change"));
  TABRIN_TRY(auto c_dep_n, decode_uleb_column(cc.get(ch_dep_group), budget, m));
  TABRIN_CHECK(same_rows(c_dep_n.size(), ch_dep_group, m, "change"));
  // The dependency column has as many rows as the groups' counts add up to.
  std::uint64_t ndeps = 0;
  for (const auto& d : c_dep_n)
    if (d && __builtin_add_overflow(ndeps, *d, &ndeps)) return fail("dependency column shorter than its group");
  TABRIN_TRY(auto c_dep_idx, decode_delta_column(cc.get(ch_dep_index), budget, ndeps));
  TABRIN_TRY(auto c_extra, decode_uleb_column(cc.get(ch_extra_meta), budget, m));
  TABRIN_CHECK(same_rows(c_extra.size(), ch_extra_meta, m, "change"));
  Reader extra_raw(cc.get(ch_extra_raw));

  out.changes.resize(m);
  std::vector<std::uint32_t> change_actor(m);
  std::vector<std::uint64_t> change_max(m);
  std::vector<std::vector<std::uint32_t>> rows_of_actor(actors.size());
  std::size_t dep_pos = 0;
  for (std::size_t i = 0; i < m; ++i) {
    DocChange& c = out.changes[i];
    if (!c_actor[i] || *c_actor[i] >= actors.size()) return fail("change with a bad actor index");
    change_actor[i] = static_cast<std::uint32_t>(*c_actor[i]);
    c.actor = change_actor[i];
    if (c_seq.empty() || !c_seq[i] || *c_seq[i] < 1) return fail("change without a sequence number");
    c.seq = static_cast<std::uint64_t>(*c_seq[i]);
    if (c_max.empty() || !c_max[i] || *c_max[i] < 0 || static_cast<std::uint64_t>(*c_max[i]) > max_counter)
      return fail("change with a bad max op");
    change_max[i] = static_cast<std::uint64_t>(*c_max[i]);
    c.max_op = change_max[i];
    c.time = c_time.empty() || !c_time[i] ? 0 : *c_time[i];
    if (!c_msg.empty() && c_msg[i]) c.message = *c_msg[i];
    std::uint64_t nd = c_dep_n.empty() || !c_dep_n[i] ? 0 : *c_dep_n[i];
    if (nd > c_dep_idx.size() - dep_pos) return fail("dependency column shorter than its group");
    for (std::uint64_t k = 0; k < nd; ++k, ++dep_pos) {
      const auto& d = c_dep_idx[dep_pos];
      if (!d || *d < 0 || static_cast<std::uint64_t>(*d) >= i)
        return fail("change dependency does not point to an earlier change");
      c.deps.push_back(static_cast<std::uint32_t>(*d));
    }
    std::uint64_t em = c_extra.empty() || !c_extra[i] ? 7 : *c_extra[i];
    if ((em & 0x0f) != 7) return fail("change extra data is not a bytes value");
    TABRIN_TRY(auto extra, extra_raw.take(em >> 4));
    c.extra = extra;
    auto& rows = rows_of_actor[change_actor[i]];
    if (!rows.empty()) {
      const auto& prev = out.changes[rows.back()];
      if (c.seq != prev.seq + 1) return fail("change sequence numbers of an actor are not consecutive");
      if (change_max[i] < change_max[rows.back()]) return fail("max op of an actor's changes decreases");
    } else if (c.seq != 1) {
      return fail("change sequence numbers of an actor do not start at 1");
    }
    rows.push_back(static_cast<std::uint32_t>(i));
  }
  if (dep_pos != c_dep_idx.size()) return fail("dependency column longer than its group");
  if (!extra_raw.done()) return fail("extra data column longer than its metadata");

  // Op rows. Pass 1 reads only op ids and successor ids to lay out each change's op slots
  // (its counters, lowest seen up to its max op); pass 2 decodes every op straight into its slot;
  // then deletions are recreated from successors that are not stored, and no slot may stay empty.
  TABRIN_TRY(const std::uint64_t n64, count_uleb_rows(oc.get(op_id_actor), budget));
  TABRIN_TRY(const std::uint64_t nsucc, count_uleb_rows(oc.get(op_succ_actor), budget));
  // Stored ops and deletions (at most one per successor): what the rows below allocate.
  TABRIN_CHECK(budget.take_ops(n64 + nsucc));
  const std::size_t n = static_cast<std::size_t>(n64);
  if (oc.get(op_id_ctr).empty() && n > 0) return fail("op id columns disagree in length");

  auto actor_ref = [&](const std::optional<std::uint64_t>& v) -> Result<std::uint32_t> {
    if (!v || *v >= actors.size()) return fail("op with a bad actor index");
    return static_cast<std::uint32_t>(*v);
  };
  auto counter_ref = [&](const std::optional<std::int64_t>& v) -> Result<std::uint64_t> {
    if (!v || *v < 1 || static_cast<std::uint64_t>(*v) > max_counter) return fail("op with a bad counter");
    return static_cast<std::uint64_t>(*v);
  };
  // Each op belongs to the change of its actor with the smallest max op at or above its counter.
  // An actor's ops mostly come in runs of one change: the change found last for the actor is
  // tried first (its max ops never decrease, so it is the one when the counter lies above the
  // max op of the change before it).
  std::vector<std::size_t> last_found(actors.size(), 0);
  auto change_of = [&](std::uint32_t actor, std::uint64_t counter) -> Result<std::uint32_t> {
    const auto& rows = rows_of_actor[actor];
    const std::size_t h = last_found[actor];
    if (h < rows.size() && change_max[rows[h]] >= counter && (h == 0 || change_max[rows[h - 1]] < counter))
      return rows[h];
    auto it = std::lower_bound(rows.begin(), rows.end(), counter,
                               [&](std::uint32_t row, std::uint64_t ctr) { return change_max[row] < ctr; });
    if (it == rows.end()) return fail("op without a matching change");
    last_found[actor] = static_cast<std::size_t>(it - rows.begin());
    return *it;
  };

  std::vector<std::uint64_t> start(m);
  std::vector<std::size_t> base(m + 1, 0);
  {
    std::vector<std::uint64_t> lowest(m, UINT64_MAX);
    UlebCursor ia(oc.get(op_id_actor)), sg(oc.get(op_succ_group)), sa(oc.get(op_succ_actor));
    DeltaCursor ic(oc.get(op_id_ctr)), sc(oc.get(op_succ_ctr));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      TABRIN_TRY(auto a_index, ia.next());
      TABRIN_TRY(std::uint32_t a, actor_ref(a_index));
      TABRIN_TRY(auto ctr_value, ic.next());
      TABRIN_TRY(std::uint64_t ctr, counter_ref(ctr_value));
      TABRIN_TRY(std::uint32_t row, change_of(a, ctr));
      lowest[row] = std::min(lowest[row], ctr);
      TABRIN_TRY(auto ns_value, sg.next());
      std::uint64_t ns = ns_value.value_or(0);
      if (ns > nsucc - seen) return fail("successor columns shorter than their group");
      seen += ns;
      for (std::uint64_t k = 0; k < ns; ++k) {
        TABRIN_TRY(auto sctr_value, sc.next());
        TABRIN_TRY(std::uint64_t sctr, counter_ref(sctr_value));
        TABRIN_TRY(auto sact_index, sa.next());
        TABRIN_TRY(std::uint32_t sact, actor_ref(sact_index));
        TABRIN_TRY(std::uint32_t srow, change_of(sact, sctr));
        lowest[srow] = std::min(lowest[srow], sctr);
      }
    }
    // Every slot is filled by a stored op or a recreated deletion (one per successor at most).
    const std::uint64_t limit = n64 + nsucc;
    std::uint64_t total = 0;
    for (std::size_t row = 0; row < m; ++row) {
      base[row] = static_cast<std::size_t>(total);
      if (lowest[row] == UINT64_MAX) {
        start[row] = change_max[row] + 1;
        continue;
      }
      start[row] = lowest[row];
      std::uint64_t size = change_max[row] - lowest[row] + 1;
      if (size > limit - total) return fail("gap in the op counters of a change");
      total += size;
    }
    base[m] = static_cast<std::size_t>(total);
  }
  TABRIN_CHECK(inflation->finish(out.inflated, budget, oc));
  // Slot contents: the stored row, or a recreated deletion (del_bit | index into dels).
  constexpr std::uint32_t empty_slot = UINT32_MAX, del_bit = DocumentRows::del_bit;
  if (n >= del_bit || base[m] >= del_bit) return fail("too many ops");
  out.slots.assign(base[m], empty_slot);
  auto& slots = out.slots;

  out.ops.reserve(n);
  out.succ.reserve(nsucc);
  if (nsucc > 0) out.succ_first.push_back(0);
  {
    UlebCursor o_id_a(oc.get(op_id_actor)), o_obj_a(oc.get(op_obj_actor)), o_obj_c(oc.get(op_obj_ctr)),
        o_key_a(oc.get(op_key_actor)), o_action(oc.get(op_action)), o_meta(oc.get(op_value_meta)),
        o_succ_n(oc.get(op_succ_group)), o_succ_a(oc.get(op_succ_actor));
    DeltaCursor o_id_c(oc.get(op_id_ctr)), o_key_c(oc.get(op_key_ctr)), o_succ_c(oc.get(op_succ_ctr));
    StringCursor o_key_s(oc.get(op_key_str)), o_mark(oc.get(op_mark));
    BooleanCursor o_insert(oc.get(op_insert)), o_expand(oc.get(op_expand));
    Reader raw(oc.get(op_value_raw));
    out.key_strings = oc.get(op_key_str);
    const char* key_base = reinterpret_cast<const char*>(out.key_strings.data());
    for (std::size_t i = 0; i < n; ++i) {
      TABRIN_TRY(auto id_actor_index, o_id_a.next());
      TABRIN_TRY(std::uint32_t id_actor, actor_ref(id_actor_index));
      TABRIN_TRY(auto id_ctr_value, o_id_c.next());
      TABRIN_TRY(std::uint64_t id_ctr, counter_ref(id_ctr_value));
      TABRIN_TRY(std::uint32_t row, change_of(id_actor, id_ctr));
      std::uint32_t slot = static_cast<std::uint32_t>(id_ctr - start[row]);
      if (slots[base[row] + slot] != empty_slot) return fail("duplicate op id");
      slots[base[row] + slot] = static_cast<std::uint32_t>(i);
      DocOp& op = out.ops.emplace_back();
      op.id = pack(id_ctr, id_actor);
      op.obj = 0;
      op.elem = 0;
      op.key_length = 0;
      op.map_key = false;
      op.change = row;
      TABRIN_TRY(auto action, o_action.next());
      if (!action) return fail("op without an action");
      if (*action > 7) return fail("unknown action " + std::to_string(*action));
      op.action = static_cast<Action>(*action);
      TABRIN_TRY(auto oa, o_obj_a.next());
      TABRIN_TRY(auto ocr, o_obj_c.next());
      if (oa.has_value() != ocr.has_value()) return fail("object id with only one of actor and counter");
      if (ocr) {
        if (*ocr < 1 || *ocr > max_counter) return fail("op with a bad object id");
        TABRIN_TRY(std::uint32_t obj_actor, actor_ref(oa));
        op.obj = pack(*ocr, obj_actor);
      }
      TABRIN_TRY(auto ks, o_key_s.next());
      TABRIN_TRY(auto kc, o_key_c.next());
      TABRIN_TRY(auto ka, o_key_a.next());
      if (ks) {
        if (kc || ka) return fail("op has both a map key and an element key");
        if (ks->size() > UINT32_MAX) return fail("map key too long");
        op.map_key = true;
        op.key_at = ks->empty() ? 0 : static_cast<std::uint64_t>(ks->data() - key_base);
        op.key_length = static_cast<std::uint32_t>(ks->size());
      } else {
        if (!kc) return fail("op without a key");
        if (*kc == 0) {
          if (ka) return fail("HEAD element with an actor");
        } else {
          if (!ka) return fail("element id without an actor");
          TABRIN_TRY(std::uint64_t elem_ctr, counter_ref(kc));
          TABRIN_TRY(std::uint32_t elem_actor, actor_ref(ka));
          op.elem = pack(elem_ctr, elem_actor);
        }
      }
      TABRIN_TRY(op.insert, o_insert.next());
      if (op.insert && ks) return fail("insert op with a map key");
      TABRIN_TRY(auto meta_value, o_meta.next());
      std::uint64_t meta = meta_value.value_or(0);
      op.value_at = raw.pos();
      TABRIN_TRY(auto bytes, raw.take(meta >> 4));
      TABRIN_CHECK(check_value(meta, bytes));
      op.value_length = static_cast<std::uint32_t>(bytes.size());
      op.value_type = static_cast<std::uint8_t>(meta & 0x0f);
      if (op.action == Action::inc && op.value_type != 3 && op.value_type != 4)
        return fail("inc op with a non-numeric value");
      TABRIN_TRY(op.expand, o_expand.next());
      TABRIN_TRY(auto mk, o_mark.next());
      if (mk) out.marks.emplace_back(static_cast<std::uint32_t>(i), *mk);
      TABRIN_TRY(auto ns_value, o_succ_n.next());
      std::uint64_t ns = ns_value.value_or(0);
      for (std::uint64_t k = 0; k < ns; ++k) {
        TABRIN_TRY(auto sctr_value, o_succ_c.next());
        TABRIN_TRY(std::uint64_t sctr, counter_ref(sctr_value));
        TABRIN_TRY(auto sact_index, o_succ_a.next());
        TABRIN_TRY(std::uint32_t sact, actor_ref(sact_index));
        out.succ.push_back(pack(sctr, sact));
      }
      if (ns > 0) {
        out.succ_ops.push_back(static_cast<std::uint32_t>(i));
        out.succ_first.push_back(static_cast<std::uint32_t>(out.succ.size()));
      }
    }
    struct Named {
      bool exhausted;
      std::uint64_t spec;
    };
    for (const Named& c : {Named{o_id_c.exhausted(), op_id_ctr}, Named{o_obj_a.exhausted(), op_obj_actor},
                           Named{o_obj_c.exhausted(), op_obj_ctr}, Named{o_key_a.exhausted(), op_key_actor},
                           Named{o_key_c.exhausted(), op_key_ctr}, Named{o_key_s.exhausted(), op_key_str},
                           Named{o_insert.exhausted(), op_insert}, Named{o_action.exhausted(), op_action},
                           Named{o_meta.exhausted(), op_value_meta}, Named{o_succ_n.exhausted(), op_succ_group},
                           Named{o_expand.exhausted(), op_expand}, Named{o_mark.exhausted(), op_mark}}) {
      if (!c.exhausted && !oc.get(c.spec).empty())
        return fail("op column " + std::to_string(c.spec) + " has more rows than the ops");
    }
    if (out.succ.size() != nsucc || !o_succ_c.exhausted()) return fail("successor columns longer than their group");
    if (!raw.done()) return fail("raw value column longer than its metadata");
  }
  out.raw_values = oc.get(op_value_raw);

  // Successors become preds; successors that are not stored are deletions, recreated here (with
  // the object and key of the first op they supersede).
  auto& dels = out.dels;
  out.succ_change.resize(out.succ.size());
  std::vector<std::uint32_t> pred_slot;  // of each successor
  pred_slot.reserve(out.succ.size());
  for (std::size_t j = 0; j < out.succ_ops.size(); ++j) {
    const DocOp& from = out.ops[out.succ_ops[j]];
    for (std::uint32_t k = out.succ_first[j]; k < out.succ_first[j + 1]; ++k) {
      std::uint64_t sctr = out.succ[k] >> 32;
      std::uint32_t sact = static_cast<std::uint32_t>(out.succ[k] & 0xffffffffu);
      TABRIN_TRY(std::uint32_t row, change_of(sact, sctr));
      out.succ_change[k] = row;
      std::size_t slot = base[row] + static_cast<std::size_t>(sctr - start[row]);
      if (slots[slot] == empty_slot) {
        slots[slot] = del_bit | static_cast<std::uint32_t>(dels.size());
        if (from.map_key)
          dels.push_back(DocDel{from.obj, 0, out.key(from), true});
        else
          dels.push_back(DocDel{from.obj, from.insert ? from.id : from.elem, {}, false});
      }
      pred_slot.push_back(static_cast<std::uint32_t>(slot));
    }
  }
  if (std::find(slots.begin(), slots.end(), empty_slot) != slots.end())
    return fail("gap in the op counters of a change");
  std::sort(pred_slot.begin(), pred_slot.end());
  for (std::size_t k = 0; k < pred_slot.size(); ++k) {
    if (k == 0 || pred_slot[k] != pred_slot[k - 1]) {
      out.pred_slots.push_back(pred_slot[k]);
      out.pred_first.push_back(static_cast<std::uint32_t>(k));
    }
  }
  if (!pred_slot.empty()) out.pred_first.push_back(static_cast<std::uint32_t>(pred_slot.size()));
  for (std::size_t ci = 0; ci < m; ++ci) out.changes[ci].start_op = start[ci];
  out.slot_base = std::move(base);
  out.actors = std::move(actors);
  return out;
}

}  // namespace

Result<DocumentRows> decode_document_rows(std::span<const std::uint8_t> body, Budget& budget) {
  std::optional<ColumnInflation> inflation;
  auto rows = decode_rows(body, budget, inflation);
  // The columns are inflated before the rows are read, so an inflation error comes first.
  if (!rows && inflation)
    if (auto e = inflation->error_before_rows()) return std::unexpected(std::move(*e));
  return rows;
}

Result<DecodedDocument> decode_document(std::span<const std::uint8_t> body, Budget& budget) {
  TABRIN_TRY(DocumentRows rows, decode_document_rows(body, budget));
  TABRIN_CHECK(verify_document(rows));
  return changes_of(std::move(rows));
}

Result<FileChunk> decode_chunk(const ChunkView& chunk, Budget& budget) {
  FileChunk fc;
  fc.type = chunk.type;
  switch (chunk.type) {
    case ChunkType::document: {
      TABRIN_TRY(auto document, decode_document(chunk.body, budget));
      fc.changes = std::move(document.changes);
      break;
    }
    case ChunkType::change:
    case ChunkType::compressed_change: {
      TABRIN_TRY(auto change, decode_change(chunk, budget));
      fc.changes.push_back(std::move(change));
      break;
    }
    case ChunkType::bundle:
      return fail("bundle chunks are not supported");
  }
  return fc;
}

Result<std::vector<FileChunk>> decode_file(std::span<const std::uint8_t> bytes) {
  Budget budget = Budget::for_input(bytes.size());
  std::vector<FileChunk> out;
  Reader r(bytes);
  while (!r.done()) {
    TABRIN_TRY(auto chunk, read_chunk(r));
    TABRIN_TRY(auto decoded, decode_chunk(chunk, budget));
    out.push_back(std::move(decoded));
  }
  return out;
}

}  // namespace automerge::codec
