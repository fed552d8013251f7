// The reference side of run.sh: same document, same op order, same actor and time as doc_bench.cpp.
//   node reference.mjs build CHANGES OUT   |   node reference.mjs load FILE
// The package is resolved from the folder named by AM_ORACLE (default: automerge/tools/oracle).
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const oracle = process.env.AM_ORACLE || join(dirname(fileURLToPath(import.meta.url)), "../../automerge/tools/oracle");
const A = createRequire(join(oracle, "package.json"))("@automerge/automerge");

const columns = 256, rows = 256;
const [mode, arg1, arg2] = process.argv.slice(2);
const S = (s) => new A.ImmutableString(s);

if (mode === "build") {
  const changes = Number(arg1);
  const perChange = (columns * rows) / changes;
  let doc = A.init({ actor: "0102030405060708090a0b0c0d0e0f10" });
  let cell = 0;
  for (let c = 0; c < changes; c++) {
    doc = A.change(doc, { time: 0 }, (d) => {
      if (c === 0) d.wb = { sheets: [{ cells: {} }] };
      const cells = d.wb.sheets[0].cells;
      for (let k = 0; k < perChange; k++, cell++) {
        const r = Math.floor(cell / columns), col = cell % columns;
        cells[col + "," + r] = { raw: S("v" + cell), fmt: S(cell % 3 ? "" : "0.00") };
      }
    });
  }
  let best = Infinity, bytes;
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    bytes = A.save(doc);
    best = Math.min(best, performance.now() - t);
  }
  writeFileSync(arg2, bytes);
  console.log(`save_ms=${best.toFixed(2)} size=${bytes.length} head=${A.getHeads(doc)[0]}`);
} else if (mode === "load") {
  const bytes = new Uint8Array(readFileSync(arg1));
  const before = process.resourceUsage().maxRSS;
  const t = performance.now();
  const doc = A.load(bytes);
  const loadMs = performance.now() - t;
  let chars = 0, count = 0;
  const cells = doc.wb.sheets[0].cells;
  for (const key of Object.keys(cells)) {
    const m = cells[key];
    for (const k of ["raw", "fmt"]) chars += String(m[k]).length;
    count++;
  }
  const total = performance.now() - t;
  console.log(`load_ms=${loadMs.toFixed(2)} load_read_ms=${total.toFixed(2)} cells=${count} chars=${chars} ` +
              `peak_rss_kb=${process.resourceUsage().maxRSS} base_rss_kb=${before}`);
} else {
  console.error("usage: node reference.mjs build CHANGES OUT | load FILE");
  process.exit(2);
}
