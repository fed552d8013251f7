// Interop between amtool (this library) and the reference implementation, both ways.
//   node interop.mjs AMTOOL WRITER WORKDIR
// 1. Documents made by the reference load in amtool with the same JSON and heads, and amtool's
//    resave of them loads in the reference unchanged.
// 2. Documents made by this library (WRITER) load in the reference with the same JSON and heads
//    that amtool prints, and a change the reference adds on top of them loads in amtool.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, "node_modules", "@automerge", "automerge"))) {
  console.error(`the reference implementation is not installed: run "npm ci" in ${here}`);
  process.exit(1);
}
const A = await import("@automerge/automerge");
const { show } = await import("./show.mjs");

const [amtool, writer, work] = process.argv.slice(2);
if (!amtool || !writer || !work) {
  console.error("usage: node interop.mjs AMTOOL WRITER WORKDIR");
  process.exit(2);
}

let failures = 0;
let checks = 0;
function same(what, expected, actual) {
  checks++;
  if (expected === actual) return;
  failures++;
  console.error(`MISMATCH ${what}\n  reference: ${JSON.stringify(expected)}\n  amtool:    ${JSON.stringify(actual)}`);
}
function amtoolOut(cmd, file) {
  try {
    return execFileSync(amtool, [cmd, file], { encoding: "utf8" });
  } catch (e) {
    return `amtool failed: ${e.stderr || e.message}`;
  }
}
function compare(label, file) {
  const bytes = readFileSync(file);
  let ref;
  try {
    ref = { json: show("json", bytes), heads: show("heads", bytes) };
  } catch (e) {
    failures++;
    console.error(`MISMATCH ${label}: the reference cannot load it: ${e.message}`);
    return;
  }
  same(`${label} json`, ref.json, amtoolOut("json", file));
  same(`${label} heads`, ref.heads, amtoolOut("heads", file));
  return ref;
}

rmSync(work, { recursive: true, force: true });
const refDir = join(work, "reference");
const cppDir = join(work, "cpp");
mkdirSync(refDir, { recursive: true });
mkdirSync(cppDir, { recursive: true });

// 1. Reference -> amtool.
execFileSync(process.execPath, [join(here, "make_fixtures.mjs"), refDir], { stdio: "ignore" });
for (const name of readdirSync(refDir).filter((f) => f.endsWith(".automerge")).sort()) {
  const file = join(refDir, name);
  const ref = compare(`reference ${name}`, file);
  if (!ref) continue;
  const resaved = join(refDir, name + ".resaved");
  execFileSync(amtool, ["resave", file, resaved]);
  const back = readFileSync(resaved);
  same(`reference ${name} resaved by amtool, json in the reference`, ref.json, show("json", back));
  same(`reference ${name} resaved by amtool, heads in the reference`, ref.heads, show("heads", back));
}

// 2. This library -> reference.
execFileSync(writer, [cppDir]);
for (const name of readdirSync(cppDir).filter((f) => f.endsWith(".automerge")).sort()) {
  const file = join(cppDir, name);
  if (!compare(`library ${name}`, file)) continue;
  // The reference edits the document further; amtool must read the result the same way.
  let doc = A.clone(A.load(new Uint8Array(readFileSync(file))), { actor: "9".repeat(32) });
  doc = A.change(doc, { time: 0 }, (d) => { d.added_by_reference = new A.ImmutableString("yes"); });
  const edited = join(cppDir, name + ".edited");
  writeFileSync(edited, Buffer.concat(A.getAllChanges(doc).map((c) => Buffer.from(c))));
  compare(`library ${name} edited by the reference`, edited);
}

console.log(`${checks} checks, ${failures} mismatches`);
process.exit(failures ? 1 : 0);
