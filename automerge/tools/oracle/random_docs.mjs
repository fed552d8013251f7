// Seeded random documents saved by the reference implementation, for checking that this library
// resaves them byte for byte (the deflated columns included).
//   node random_docs.mjs OUTDIR FIRST COUNT    writes OUTDIR/doc-SEED.automerge for seeds FIRST..FIRST+COUNT-1
// A seed always gives the same document: actors, times and every choice come from it.
// Each document mixes every scalar type, nested maps, lists, text objects edited by splices,
// counters, deletions and overwrites, made by up to four actors in several rounds of concurrent
// changes and merges; some get long value columns (long texts and strings, many numbers) so that
// their columns span several compressed blocks.
import * as A from "@automerge/automerge";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [outDir, firstText, countText] = process.argv.slice(2);
if (!outDir || firstText === undefined || countText === undefined) {
  console.error("usage: node random_docs.mjs OUTDIR FIRST COUNT");
  process.exit(2);
}

// mulberry32: small, fast and the same on every platform.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const r = {
    next,
    int: (n) => Math.floor(next() * n),
    chance: (p) => next() < p,
    pick: (xs) => xs[Math.floor(next() * xs.length)],
  };
  return r;
}

const S = (s) => new A.ImmutableString(s);
const words = ["alpha", "beta", "gamma", "delta", "sum", "=A1+B2", "total", "x", "", "héllo", "日本", "\u{1F600}", "0", "1.5", "Sheet1"];

function randomText(r, n) {
  // Mostly words (repeats compress), sometimes random letters or digits (they do not).
  let s = "";
  while (s.length < n) {
    const k = r.int(10);
    if (k < 6) s += r.pick(words) + " ";
    else if (k < 8) s += String.fromCharCode(97 + r.int(26)).repeat(1 + r.int(4));
    else s += String(r.int(1000000));
  }
  return s.slice(0, n);
}

function randomScalar(r, long) {
  switch (r.int(long ? 14 : 13)) {
    case 0: return null;
    case 1: return r.chance(0.5);
    case 2: return r.int(200) - 100;
    case 3: return r.int(2 ** 31) * (r.chance(0.5) ? 1 : -1) * (r.chance(0.2) ? 2 ** 20 : 1);
    case 4: return new A.Uint(r.int(2 ** 30));
    case 5: return new A.Float64(r.int(1000) / 7);
    case 6: return r.next() * 1e6;
    case 7: return S(r.pick(words));
    case 8: return S(randomText(r, 1 + r.int(40)));
    case 9: return new Date(1700000000000 + r.int(1e9));
    case 10: return new Uint8Array(Array.from({ length: r.int(12) }, () => r.int(256)));
    case 11: return new A.Counter(r.int(100));
    case 12: return S(String(r.int(100000)));
    default: return S(randomText(r, 100 + r.int(3000)));
  }
}

// One change's worth of edits on a document.
function edit(r, d, long) {
  const ops = 1 + r.int(long ? 60 : 15);
  for (let k = 0; k < ops; k++) {
    switch (r.int(10)) {
      case 0:
      case 1: {  // map put (new key or overwrite)
        const key = `k${r.int(long ? 400 : 40)}`;
        d.cells[key] = randomScalar(r, long);
        break;
      }
      case 2: {  // map delete
        const keys = Object.keys(d.cells);
        if (keys.length) delete d.cells[r.pick(keys)];
        break;
      }
      case 3: {  // list insert of a run of scalars
        const at = r.int(d.list.length + 1);
        const n = 1 + r.int(long ? 200 : 8);
        const run = r.chance(0.5) ? Array.from({ length: n }, () => randomScalar(r, false))
                                  : Array.from({ length: n }, (_, i) => (r.chance(0.5) ? i : r.int(50)));
        d.list.splice(at, 0, ...run);
        break;
      }
      case 4: {  // list delete or overwrite
        if (!d.list.length) break;
        const at = r.int(d.list.length);
        if (r.chance(0.5)) d.list.splice(at, Math.min(1 + r.int(5), d.list.length - at));
        else d.list[at] = randomScalar(r, false);
        break;
      }
      case 5:
      case 6: {  // text splice
        const len = d.text.length;
        const at = r.int(len + 1);
        const del = r.chance(0.3) ? Math.min(r.int(20), len - at) : 0;
        A.splice(d, ["text"], at, del, randomText(r, r.int(long ? 2000 : 50)));
        break;
      }
      case 7: {  // counter
        if (r.chance(0.5)) d.count.increment(r.int(10) - 3);
        else d.nested.inner[`c${r.int(5)}`] = new A.Counter(r.int(10));
        break;
      }
      case 8: {  // nested map or a second text object
        if (r.chance(0.5)) d.nested.inner[`n${r.int(20)}`] = randomScalar(r, long);
        else {
          const key = `t${r.int(4)}`;
          if (!(key in d.nested)) d.nested[key] = randomText(r, r.int(30));
          else A.splice(d, ["nested", key], 0, Math.min(r.int(3), d.nested[key].length), randomText(r, r.int(30)));
        }
        break;
      }
      default: {  // a row-like map in the list, or a deleted object
        if (r.chance(0.7)) d.list.splice(r.int(d.list.length + 1), 0, { raw: randomScalar(r, false), fmt: S("general") });
        else if ("gone" in d.nested) delete d.nested.gone;
        else d.nested.gone = { a: 1, b: [1, 2, 3] };
      }
    }
  }
}

function makeDoc(seed) {
  const r = rng(seed * 2654435761 + 12345);
  const long = r.chance(0.6);
  const actorCount = 1 + r.int(4);
  const actors = Array.from({ length: actorCount }, () =>
    Array.from({ length: 16 }, () => r.int(256).toString(16).padStart(2, "0")).join(""));
  let time = r.chance(0.3) ? 0 : 1600000000 + r.int(1e8);
  const opts = () => {
    time += r.int(1000);
    return r.chance(0.1) ? { time, message: randomText(r, 1 + r.int(30)) } : { time };
  };
  let base = A.init({ actor: actors[0] });
  base = A.change(base, opts(), (d) => {
    d.cells = {};
    d.list = [];
    d.text = "";
    d.count = new A.Counter(0);
    d.nested = { inner: {} };
  });
  let docs = actors.map((a, i) => (i === 0 ? base : A.clone(base, { actor: a })));
  const rounds = 1 + r.int(long ? 6 : 4);
  for (let round = 0; round < rounds; round++) {
    for (let i = 0; i < docs.length; i++) {
      const changes = r.int(long ? 6 : 4);
      for (let c = 0; c < changes; c++) docs[i] = A.change(docs[i], opts(), (d) => edit(r, d, long));
    }
    // Merge in a random order, sometimes only some of the actors.
    for (let i = 0; i < docs.length; i++) {
      const j = r.int(docs.length);
      if (i !== j && r.chance(0.7)) docs[i] = A.merge(docs[i], docs[j]);
    }
  }
  let doc = docs[0];
  for (let i = 1; i < docs.length; i++) doc = A.merge(doc, docs[i]);
  if (r.chance(0.5)) doc = A.change(doc, opts(), (d) => edit(r, d, long));
  return A.save(doc);
}

mkdirSync(outDir, { recursive: true });
const first = Number(firstText);
const count = Number(countText);
for (let seed = first; seed < first + count; seed++) {
  writeFileSync(join(outDir, `doc-${String(seed).padStart(4, "0")}.automerge`), makeDoc(seed));
}
