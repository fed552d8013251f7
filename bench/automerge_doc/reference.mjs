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

// A workbook as the application lays it out (wb.sheets: a list of sheet maps, each with its
// cells map of "col,row" -> { raw, fmt }), whose cell texts are text objects, made by two actors
// in 200 changes that merge both ways every ten: new cells, overwrites (a new text, or an edit
// inside the text), and both actors writing one cell between merges. Seeded: always the same bytes.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (n) => Math.floor(next() * n), pick: (xs) => xs[Math.floor(next() * xs.length)] };
}

function buildWorkbook() {
  const r = rng(26);
  const sheetCount = 3, cellsPerSheet = 20000, width = 26, changes = 200;
  const total = sheetCount * cellsPerSheet;
  const words = ["Revenue", "Cost", "Total", "North", "South", "Q1", "Q2", "Q3", "Q4", "Margin", "Units", "Price", "Plan"];
  const formats = ["0.00", "#,##0", "0%", "yyyy-mm-dd", "$#,##0.00"];
  const colName = (c) => String.fromCharCode(65 + c);
  const cellText = () => {
    switch (r.int(6)) {
      case 0: return r.pick(words) + " " + r.pick(words);
      case 1: return `=SUM(${colName(r.int(width))}${1 + r.int(500)}:${colName(r.int(width))}${501 + r.int(500)})`;
      case 2: return `2024-${String(1 + r.int(12)).padStart(2, "0")}-${String(1 + r.int(28)).padStart(2, "0")}`;
      case 3: return String(r.int(100000));
      default: return (r.int(1000000) / 100).toFixed(2);
    }
  };
  const place = (i) => ({ sheet: Math.floor(i / cellsPerSheet), key: `${(i % cellsPerSheet) % width},${Math.floor((i % cellsPerSheet) / width)}` });
  const actorA = "0102030405060708090a0b0c0d0e0f10", actorB = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  let a = A.change(A.init({ actor: actorA }), { time: 1700000000 }, (d) => {
    const sheets = [];
    for (let s = 0; s < sheetCount; s++)
      sheets.push({ resource_id: S(`sheet-${s + 1}`), name: S(`Sheet${s + 1}`), cells: s ? {} : { "0,0": { raw: "total" } }, charts: {}, comments: {}, comment_replies: {} });
    d.wb = { sheets, settings: { currency: S("USD"), date_format: S("iso"), time_format: S("24h") } };
  });
  let b = A.clone(a, { actor: actorB });
  for (let c = 1; c < changes; c++) {
    const lo = Math.floor(((c - 1) * total) / (changes - 1)), hi = Math.floor((c * total) / (changes - 1));
    const step = (d) => {
      for (let i = lo; i < hi; i++) {
        const { sheet, key } = place(i);
        const cell = { raw: cellText() };
        if (r.int(3) === 0) cell.fmt = S(r.pick(formats));
        d.wb.sheets[sheet].cells[key] = cell;
      }
      for (let k = 0; k < 12 && lo > 0; k++) {  // overwrites of cells made earlier
        const { sheet, key } = place(r.int(lo));
        const cell = d.wb.sheets[sheet].cells[key];
        if (!cell) continue;  // made by the other actor since the last merge
        if (r.int(2) === 0) cell.raw = cellText();
        else A.splice(d, ["wb", "sheets", sheet, "cells", key, "raw"], r.int(cell.raw.length + 1), r.int(3), r.pick(words));
      }
      d.wb.sheets[0].cells["0,0"].raw = `total ${c}`;  // both actors write this cell between merges
    };
    if (c % 2) a = A.change(a, { time: 1700000000 + c }, step);
    else b = A.change(b, { time: 1700000000 + c }, step);
    if (c % 10 === 0 || c === changes - 1) {
      a = A.merge(a, b);
      b = A.merge(b, a);
    }
  }
  return A.save(a);
}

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
} else if (mode === "workbook") {
  const bytes = buildWorkbook();
  writeFileSync(arg1, bytes);
  const doc = A.load(bytes);
  console.log(`size=${bytes.length} changes=${A.getAllChanges(doc).length} heads=${A.getHeads(doc).length}`);
} else if (mode === "workbook-load") {
  const bytes = new Uint8Array(readFileSync(arg1));
  const before = process.resourceUsage().maxRSS;
  const t = performance.now();
  const doc = A.load(bytes);
  const loadMs = performance.now() - t;
  let chars = 0, count = 0;
  for (const sheet of doc.wb.sheets) {
    const cells = sheet.cells;
    for (const key of Object.keys(cells)) {
      const m = cells[key];
      for (const k of ["raw", "fmt"]) if (m[k] !== undefined) chars += String(m[k]).length;
      count++;
    }
  }
  const total = performance.now() - t;
  console.log(`load_ms=${loadMs.toFixed(2)} load_read_ms=${total.toFixed(2)} cells=${count} chars=${chars} ` +
              `peak_rss_kb=${process.resourceUsage().maxRSS} base_rss_kb=${before}`);
} else if (mode === "workbook-save") {
  const doc = A.load(new Uint8Array(readFileSync(arg1)));
  let best = Infinity, bytes;
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    bytes = A.save(doc);
    best = Math.min(best, performance.now() - t);
  }
  if (arg2) writeFileSync(arg2, bytes);
  console.log(`save_ms=${best.toFixed(2)} size=${bytes.length}`);
} else {
  console.error("usage: node reference.mjs build CHANGES OUT | load FILE | workbook OUT | workbook-load FILE | " +
                "workbook-save FILE [OUT]");
  process.exit(2);
}
