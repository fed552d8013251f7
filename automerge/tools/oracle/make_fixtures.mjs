// Builds documents with the reference implementation and writes each as a file of change chunks
// (NAME.automerge), as the reference saves it (NAME.saved.automerge, a document chunk), and the
// reference's own view of it (NAME.json, NAME.heads).
//   node make_fixtures.mjs OUTDIR
// Actors and times are fixed, so the output is the same on every run.
import * as A from "@automerge/automerge";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { show } from "./show.mjs";

const S = (s) => new A.ImmutableString(s);
const opts = { time: 0 };
const actor = (c) => c.repeat(32);

function changesOf(doc) {
  return Buffer.concat(A.getAllChanges(doc).map((c) => Buffer.from(c)));
}

const fixtures = {};

// Nested maps with scalar strings, ints and booleans, edited over several changes.
{
  let d = A.init({ actor: actor("a") });
  d = A.change(d, opts, (x) => {
    x.wb = { settings: { currency: S("EUR") }, sheets: [] };
    x.wb.sheets.push({ name: S("Sheet1"), color: 3, cells: { "0,0": { raw: S("42") }, "10,2": { raw: S("=A1") } } });
  });
  d = A.change(d, { time: 1700000000, message: "second" }, (x) => {
    x.wb.sheets.push({ name: S("Sheet2"), resolved: true });
    x.wb.sheets[0].cells["1,0"] = { raw: S("x"), fmt: S("general") };
    delete x.wb.sheets[0].cells["0,0"];
    x.wb.settings.currency = S("USD");
  });
  fixtures.maps = d;
}

// Every scalar type.
{
  let d = A.init({ actor: actor("b") });
  d = A.change(d, opts, (x) => {
    x.null = null;
    x.t = true;
    x.f = false;
    x.uint = new A.Uint(300);
    x.uint_max = new A.Uint(Number.MAX_SAFE_INTEGER);
    x.int = -5;
    x.int_big = 2 ** 60;
    x.int_min = -(2n ** 63n);
    x.f64 = 1.5;
    x.f64_whole = new A.Float64(3);
    x.f64_small = 1e-7;
    x.f64_tiny = 0.000001;
    x.f64_large = new A.Float64(1e21);
    x.f64_mid = new A.Float64(123456789012345680000);
    x.f64_tenth = 0.1;
    x.f64_neg = -2.5e-300;
    x.nan = NaN;
    x.inf = Infinity;
    x.ninf = -Infinity;
    x.str = S("h\u00e9llo \"quoted\"\n\t\u0001 \u{1F600}");
    x.empty = S("");
    x.bytes = new Uint8Array([0, 9, 255]);
    x.counter = new A.Counter(10);
    x.ts = new Date(1000);
    x.ts_neg = new Date(-86400000);
    x["\u00e9"] = 1;
    x["Z"] = 2;
    x["10"] = 3;
    x["9"] = 4;
  });
  d = A.change(d, opts, (x) => {
    x.counter.increment(5);
    x.counter.decrement(2);
  });
  fixtures.scalars = d;
}

// Lists with concurrent inserts and deletes from three actors.
{
  let base = A.init({ actor: actor("1") });
  base = A.change(base, opts, (x) => {
    x.l = [S("x"), S("y"), S("z")];
    x.nested = [[1, 2], { k: S("v") }];
  });
  let p = A.clone(base, { actor: actor("2") });
  let q = A.clone(base, { actor: actor("3") });
  let r = A.clone(base, { actor: actor("4") });
  p = A.change(p, opts, (x) => { x.l.insertAt(1, S("p1"), S("p2")); x.l.deleteAt(3); });
  q = A.change(q, opts, (x) => { x.l.insertAt(1, S("q1")); x.l.deleteAt(0); x.nested[0].push(3); });
  r = A.change(r, opts, (x) => { x.l.insertAt(0, S("r0")); x.l.push(S("r9")); x.nested[0].deleteAt(0); });
  let m = A.merge(A.merge(A.clone(p, { actor: actor("5") }), q), r);
  m = A.change(m, opts, (x) => { x.l.insertAt(2, S("after-merge")); });
  fixtures.lists = m;
}

// Conflicts: concurrent puts on map keys and list elements, delete against update, concurrent
// objects under one key.
{
  let base = A.init({ actor: actor("a") });
  base = A.change(base, opts, (x) => { x.k = S("base"); x.gone = 1; x.l = [S("e0"), S("e1")]; x.c = new A.Counter(1); });
  let b = A.clone(base, { actor: actor("b") });
  let c = A.clone(base, { actor: actor("c") });
  b = A.change(b, opts, (x) => { x.k = S("from-b"); x.gone = 2; x.l[0] = S("b0"); x.m = { who: S("b") }; x.c.increment(10); });
  c = A.change(c, opts, (x) => { x.k = S("from-c"); delete x.gone; x.l[0] = S("c0"); x.m = { who: S("c") }; x.c.increment(100); });
  fixtures.conflicts = A.merge(A.clone(b, { actor: actor("d") }), c);
}

// Text objects (the JS API turns plain strings into text) with edits.
{
  let d = A.init({ actor: actor("e") });
  d = A.change(d, opts, (x) => { x.title = "Hello world"; x.list = ["ab"]; });
  d = A.change(d, opts, (x) => { A.splice(x, ["title"], 5, 6, ", there"); });
  let o = A.clone(d, { actor: actor("f") });
  o = A.change(o, opts, (x) => { A.splice(x, ["title"], 0, 0, ">> "); });
  d = A.change(d, opts, (x) => { A.splice(x, ["title"], 12, 0, "!"); });
  fixtures.text = A.merge(d, o);
}

// Several actors and many changes, merged back and forth.
{
  const actors = ["01", "02", "03", "04", "05"].map((a) => a.repeat(16));
  let docs = [A.init({ actor: actors[0] })];
  docs[0] = A.change(docs[0], opts, (x) => { x.log = []; x.cells = {}; });
  for (let i = 1; i < actors.length; i++) docs.push(A.clone(docs[0], { actor: actors[i] }));
  for (let round = 0; round < 12; round++) {
    for (let i = 0; i < docs.length; i++) {
      docs[i] = A.change(docs[i], { time: round }, (x) => {
        x.cells[`${i},${round}`] = { raw: S(`v${i}-${round}`) };
        x.log.push(round * 10 + i);
        x.last = S(`actor ${i} round ${round}`);
        if (round % 3 === 2 && x.log.length > 2) x.log.deleteAt(1);
      });
    }
    if (round % 4 === 3) {
      for (let i = 1; i < docs.length; i++) docs[0] = A.merge(docs[0], docs[i]);
      for (let i = 1; i < docs.length; i++) docs[i] = A.merge(docs[i], docs[0]);
    } else {
      docs[(round + 1) % docs.length] = A.merge(docs[(round + 1) % docs.length], docs[round % docs.length]);
    }
  }
  let all = docs[0];
  for (let i = 1; i < docs.length; i++) all = A.merge(all, docs[i]);
  fixtures.many = all;
}

// An empty document.
fixtures.empty = A.init({ actor: actor("0") });

const out = process.argv[2];
if (!out) {
  console.error("usage: node make_fixtures.mjs OUTDIR");
  process.exit(2);
}
mkdirSync(out, { recursive: true });
for (const [name, doc] of Object.entries(fixtures)) {
  const bytes = changesOf(doc);
  writeFileSync(join(out, `${name}.automerge`), bytes);
  writeFileSync(join(out, `${name}.saved.automerge`), A.save(doc));
  writeFileSync(join(out, `${name}.json`), show("json", bytes));
  writeFileSync(join(out, `${name}.heads`), show("heads", bytes));
}
console.log(`wrote ${Object.keys(fixtures).length} fixtures to ${out}`);
