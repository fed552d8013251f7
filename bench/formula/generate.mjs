// Writes the two side-by-side sheets as CSV: node generate.mjs DIR
//   sheet_a.csv: 10,000 rows x 5 columns of chained arithmetic (each row reads the row above);
//   sheet_b.csv: 8,192 rows x 8 columns of numbers, texts, running SUM($A$1:An), IF, an exact
//                VLOOKUP over the whole data table (A:B; a table spanning the formula columns would
//                make the peer report its own column as a cycle) and a SUMIF over a whole column;
//   sheet_c.csv: 8,192 rows x 8 columns (65,536 cells) of numbers, texts and formulas that read
//                only their own row: arithmetic, IF, "&", SUM of the row's cells, comparisons. No
//                formula scans a column, so a recalculation must grow linearly with the sheet.
// Booleans are written as 0 and 1: the peer reads a bare FALSE as a name.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2] ?? '.';

function sheetA() {
  const rows = [];
  rows.push(['1', '2', '=A1+B1', '=C1*2', '=D1-A1']);
  for (let r = 2; r <= 10000; r++) {
    const p = r - 1;
    rows.push([`=A${p}+1`, `=B${p}+A${r}`, `=A${r}+B${r}-C${p}/2`, `=C${r}*2-D${p}/3`, `=D${r}-E${p}+A${r}`]);
  }
  return rows;
}

function sheetB() {
  const n = 8192;
  const rows = [];
  for (let r = 1; r <= n; r++) {
    const number = ((r * 7919) % 10007) + 0.5;
    rows.push([
      String(number),
      `item${r % 97}`,
      `=SUM($A$1:A${r})`,
      `=IF(A${r}>5000,A${r}*2,0)`,
      `=VLOOKUP(A${(r * 31) % n + 1},$A$1:$B$${n},2,0)`,
      `=SUMIF($B$1:$B$${n},B${r},$A$1:$A$${n})`,
      `=C${r}-D${r}`,
      `label ${r}`,
    ]);
  }
  return rows;
}

function sheetC() {
  const n = 8192;
  const rows = [];
  for (let r = 1; r <= n; r++) {
    const number = ((r * 7919) % 10007) + 0.5;
    rows.push([
      String(number),
      `name${r % 89}`,
      `=A${r}*2+1`,
      `=IF(A${r}>5000,A${r}-C${r},C${r}/2)`,
      `=B${r}&"-"&A${r}`,
      `=SUM(A${r}:D${r})`,
      `=F${r}>C${r}+A${r}`,
      `=IF(G${r},E${r},B${r}&"!")`,
    ]);
  }
  return rows;
}

const csv = (rows) => rows.map((row) => row.map((f) => (/[",\n]/.test(f) ? `"${f.replaceAll('"', '""')}"` : f)).join(',')).join('\n') + '\n';
writeFileSync(join(dir, 'sheet_a.csv'), csv(sheetA()));
writeFileSync(join(dir, 'sheet_b.csv'), csv(sheetB()));
writeFileSync(join(dir, 'sheet_c.csv'), csv(sheetC()));
