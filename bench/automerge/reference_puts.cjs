// The reference implementation doing the edit of puts_bench.cpp through its JS API.
//   node reference_puts.cjs ORACLE_DIR COUNT
// Prints one line: "<seconds for the edits and the commit, best of 3 runs> <heads count>".
const { createRequire } = require("node:module");
const [oracleDir, countText] = process.argv.slice(2);
const A = createRequire(oracleDir + "/package.json")("@automerge/automerge");
const count = Number(countText);
const side = Math.ceil(Math.sqrt(count));
// Three runs in this process, each on a fresh document, as the C++ side does; the best counts.
let best = Infinity;
let heads = [];
for (let run = 0; run < 3; run++) {
  const start = process.hrtime.bigint();
  let doc = A.init();
  doc = A.change(doc, { time: 0 }, (d) => {
    for (let i = 0; i < count; i++) {
      const c = i % side, r = Math.floor(i / side);
      d[`${c},${r}`] = { raw: new A.ImmutableString(`value ${i}`), fmt: new A.ImmutableString("general") };
    }
  });
  heads = A.getHeads(doc);
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
}
console.log(`${best} ${heads.length}`);
