// Entry point. The window and the screenshot mode arrive with the UI runtime; until then the
// program says plainly what this build can and cannot do.
#include <cstdio>

int main(int argc, char** argv) {
  std::fputs(
      "Tabrin 0.1.0: this build has no window yet. The workbook model, formula engine and\n"
      "interface are being built; run scripts/test to exercise what exists.\n",
      stderr);
  return argc > 1 ? 2 : 0;
}
