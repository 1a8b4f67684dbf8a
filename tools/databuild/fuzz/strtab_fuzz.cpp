// Fuzzes the string-table loader: the input is a 'STAB' payload, packed into
// a resource set and loaded, read, sorted and searched when it is valid.
#include <string>
#include <vector>

#include "fuzz_services.h"
#include "useful/resource.h"
#include "useful/strtab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool begun = ResourceBegin(".", ".");
  (void)begun;
  StringTableInfo info;
  std::string err;
  if (!StringTableParse(data, size, &info, &err)) return 0;
  ResourceSetWriter w;
  w.Add("t.tab", STRING_TABLE_TYPE, 0, data, size, size % 2 == 1, &err);
  std::vector<uint8_t> set = w.Build();
  fuzz::PutFile("tab.res", set.data(), set.size());
  if (!ResourceSetTryLoad("tab.res")) __builtin_trap();
  StringTable* st = StringTableLoad("t.tab");
  volatile size_t total = 0;
  for (int r = 0; StringTableNumColumns(st) > 0 && r < StringTableNumRows(st); r++)
    for (int c = 0; c < StringTableNumColumns(st); c++) total = total + strlen(StringTableCell(st, r, c));
  if (StringTableNumColumns(st) > 0 && st->row_width <= STRING_TABLE_SORT_ROW_MAX) {
    StringTableSort(st, 0);
    for (int r = 0; r < StringTableNumRows(st); r++) {
      int row = -1;
      if (!StringTableFind(st, 0, StringTableCell(st, r, 0), &row)) __builtin_trap();
    }
  }
  StringTableFree(st);
  ResourceSetUnload("tab.res");
  return 0;
}
