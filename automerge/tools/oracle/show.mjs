// Prints a document the way `amtool` does, so that the two outputs can be compared byte for byte.
//   node show.mjs json FILE    the current-value tree as JSON (keys in UTF-8 byte order)
//   node show.mjs heads FILE   the change heads, lower-case hex, one per line, sorted
import * as A from "@automerge/automerge";
import { readFileSync } from "node:fs";

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));
}

function number(n) {
  if (Number.isNaN(n)) return '"NaN"';
  if (n === Infinity) return '"Infinity"';
  if (n === -Infinity) return '"-Infinity"';
  return String(n); // shortest round-trip decimal; -0 prints as 0
}

export function render(v) {
  if (v === null) return "null";
  switch (typeof v) {
    case "boolean": return v ? "true" : "false";
    case "number": return number(v);
    case "bigint": return v.toString();
    case "string": return JSON.stringify(v); // a text object
  }
  if (A.isCounter(v)) return String(v.value);
  if (A.isImmutableString(v)) return JSON.stringify(v.val);
  if (v instanceof Date) return String(v.getTime());
  if (v instanceof Uint8Array) return "[" + Array.from(v).join(",") + "]";
  if (Array.isArray(v)) return "[" + v.map(render).join(",") + "]";
  if (typeof v === "object") {
    const keys = Object.keys(v).sort(byteOrder);
    return "{" + keys.map((k) => JSON.stringify(k) + ":" + render(v[k])).join(",") + "}";
  }
  throw new Error("cannot render a value of type " + typeof v);
}

export function show(cmd, bytes) {
  const doc = A.load(new Uint8Array(bytes));
  if (cmd === "json") return render(doc) + "\n";
  return [...A.getHeads(doc)].sort().map((h) => h + "\n").join("");
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [cmd, file] = process.argv.slice(2);
  if ((cmd !== "json" && cmd !== "heads") || !file) {
    console.error("usage: node show.mjs json|heads FILE");
    process.exit(2);
  }
  process.stdout.write(show(cmd, readFileSync(file)));
}
