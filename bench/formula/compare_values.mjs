// node compare_values.mjs OURS.csv PEER.tsv: exits non-zero unless every value agrees (numbers to
// a relative 1e-9, since our text carries at most ten decimals; texts exactly).
import { readFileSync } from 'node:fs';
const [oursFile, peerFile] = process.argv.slice(2);
const ours = readFileSync(oursFile, 'utf8').trimEnd().split('\n').map((l) => l.split(','));
const peer = readFileSync(peerFile, 'utf8').trimEnd().split('\n').map((l) => l.split('\t'));
let bad = 0, checked = 0;
for (let r = 0; r < Math.max(ours.length, peer.length); r++) {
  const a = ours[r] ?? [], b = peer[r] ?? [];
  for (let c = 0; c < Math.max(a.length, b.length); c++) {
    const x = a[c] ?? '', y = b[c] ?? '';
    checked++;
    const nx = Number(x), ny = Number(y);
    const same = x === y || (x !== '' && y !== '' && Number.isFinite(nx) && Number.isFinite(ny) &&
      Math.abs(nx - ny) <= 1e-9 * Math.max(1, Math.abs(nx), Math.abs(ny)));
    if (!same) {
      if (bad < 10) console.error(`row ${r + 1} column ${c + 1}: ours ${JSON.stringify(x)} peer ${JSON.stringify(y)}`);
      bad++;
    }
  }
}
console.log(`values_checked ${checked} mismatches ${bad}`);
process.exit(bad ? 1 : 0);
