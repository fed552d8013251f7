// node hyperformula_run.mjs FILE.csv REPEAT VALUES_OUT
// Builds and evaluates the sheet with HyperFormula REPEAT times; prints the time of the first build
// (in this fresh process) and the median build time in milliseconds, and writes the computed
// values of the timed builds as CSV to VALUES_OUT, after checking that every build gave the same
// values as the first. HyperFormula evaluates on JavaScript's one main thread.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const { HyperFormula } = require('hyperformula');

const [file, repeatText, valuesOut] = process.argv.slice(2);
const repeat = Number(repeatText ?? 5);

// The generated files hold no quoted fields with line breaks; commas only appear unquoted.
const data = readFileSync(file, 'utf8').trimEnd().split('\n').map((line) => {
  const fields = [];
  let field = '', quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') { field += '"'; i++; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { fields.push(field); field = ''; }
    else field += c;
  }
  fields.push(field);
  return fields.map((f) => (f === '' ? null : /^-?\d+(\.\d+)?$/.test(f) ? Number(f) : f));
});

const times = [];
let firstValues;
for (let i = 0; i < repeat; i++) {
  const start = process.hrtime.bigint();
  const hf = HyperFormula.buildFromArray(data, { licenseKey: 'gpl-v3' });
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
  const values = JSON.stringify(hf.getSheetValues(0));
  hf.destroy();
  if (i === 0) firstValues = values;
  else if (values !== firstValues) {
    console.error(`build ${i + 1} gave other values than the first`);
    process.exit(1);
  }
}
const first = times[0];
times.sort((a, b) => a - b);
const values = JSON.parse(firstValues);
const text = (v) => {
  if (v === null || v === undefined) return '';
  if (typeof v === 'boolean') return v ? 'TRUE' : 'FALSE';
  if (typeof v === 'object') return v.value ?? '#ERROR';
  return String(v);
};
writeFileSync(valuesOut, values.map((row) => row.map(text).join('\t')).join('\n') + '\n');
console.log(`threads 1\nfirst_ms ${first.toFixed(3)}\nmedian_ms ${times[Math.floor(times.length / 2)].toFixed(3)}`);
