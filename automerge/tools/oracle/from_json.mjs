// Writes a document whose root holds the members of a JSON object, saved by the reference.
//   node from_json.mjs OUT JSON
// Strings become string scalars (not text objects), objects maps, arrays lists; numbers, booleans
// and null stay as they are.
import * as A from "@automerge/automerge";
import { writeFileSync } from "node:fs";

const [out, text] = process.argv.slice(2);
if (!out || text === undefined) {
  console.error("usage: node from_json.mjs OUT JSON");
  process.exit(2);
}
const root = JSON.parse(text);
if (root === null || typeof root !== "object" || Array.isArray(root)) {
  console.error("the JSON must be an object");
  process.exit(2);
}

function convert(value) {
  if (typeof value === "string") return new A.ImmutableString(value);
  if (Array.isArray(value)) return value.map(convert);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, convert(v)]));
  }
  return value;
}

let doc = A.init();
doc = A.change(doc, (d) => {
  for (const [k, v] of Object.entries(root)) d[k] = convert(v);
});
writeFileSync(out, A.save(doc));
