// Resaves every document in a folder with amtool and compares the bytes with the file: for the
// reference's saves (random_docs.mjs) our resave must be the very same bytes.
//   node resave_check.mjs AMTOOL DIR
// Prints each document that differs (and the first differing byte) and the counts; exits 1 if any differs.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [amtool, dir] = process.argv.slice(2);
if (!amtool || !dir) {
  console.error("usage: node resave_check.mjs AMTOOL DIR");
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), "resave-"));
let same = 0;
const differ = [];
for (const name of readdirSync(dir).filter((f) => f.endsWith(".automerge")).sort()) {
  const file = join(dir, name);
  const out = join(work, name);
  try {
    execFileSync(amtool, ["resave", file, out], { stdio: ["ignore", "ignore", "pipe"] });
  } catch (e) {
    differ.push(name);
    console.log(`${name}: amtool failed: ${String(e.stderr || e.message).trim()}`);
    continue;
  }
  const a = readFileSync(file);
  const b = readFileSync(out);
  rmSync(out);
  if (a.equals(b)) {
    same++;
    continue;
  }
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  differ.push(name);
  console.log(`${name}: differs at byte ${i} (${a.length} bytes from the reference, ${b.length} resaved)`);
}
rmSync(work, { recursive: true, force: true });
console.log(`${same + differ.length} documents: ${same} identical, ${differ.length} differ`);
process.exit(differ.length ? 1 : 0);
