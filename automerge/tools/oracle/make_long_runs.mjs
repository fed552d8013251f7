// Builds documents whose columns hold long runs with the reference implementation, and writes each
// as the reference saves it (NAME.automerge, one document chunk) with its heads (NAME.heads).
//   node make_long_runs.mjs OUTDIR
// Actors and times are fixed, so the output is the same on every run.
import * as A from "@automerge/automerge";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { show } from "./show.mjs";

const S = (s) => new A.ImmutableString(s);
const opts = { time: 0 };
const actor = (c) => c.repeat(32);
const docs = {};

function one(name, make) {
  let d = A.init({ actor: actor("a") });
  d = A.change(d, opts, make);
  docs[name] = d;
}

// Texts and lists of one repeated value: every op column is a single run.
one("text_70k", (x) => { x.t = "a".repeat(70000); });
one("text_1m", (x) => { x.t = "z".repeat(1000000); });
one("zeros_70k", (x) => { x.l = new Array(70000).fill(0); });  // JS numbers: 64-bit floats
one("nulls_1m", (x) => { x.l = new Array(1000000).fill(null); });
one("strings_1m", (x) => { x.l = new Array(1000000).fill(S("same")); });

// A cell's raw value overwritten 10,000 times, one change each: long runs in the change columns
// and in the successor columns of the overwritten values.
{
  let d = A.init({ actor: actor("b") });
  d = A.change(d, opts, (x) => { x.cells = { "0,0": { raw: S("0") } }; });
  for (let i = 1; i <= 10000; i++) d = A.change(d, opts, (x) => { x.cells["0,0"].raw = S(String(i % 7)); });
  docs.overwrites_10k = d;
}

// A counter incremented 20,000 times in one change.
one("increments_20k", (x) => { x.c = new A.Counter(0); });
{
  let d = docs.increments_20k;
  d = A.change(d, opts, (x) => { for (let i = 0; i < 20000; i++) x.c.increment(1); });
  docs.increments_20k = d;
}

const out = process.argv[2];
if (!out) {
  console.error("usage: node make_long_runs.mjs OUTDIR");
  process.exit(2);
}
mkdirSync(out, { recursive: true });
for (const [name, doc] of Object.entries(docs)) {
  const bytes = A.save(doc);
  writeFileSync(join(out, `${name}.automerge`), bytes);
  writeFileSync(join(out, `${name}.heads`), show("heads", bytes));
  console.log(`${name}: ${bytes.length} bytes`);
}
