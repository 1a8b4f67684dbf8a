// Fuzzes the track table "tracks.tab": a string table payload is refused by
// its reader, or the table's own check refuses it with a reason, or every
// row names a plain track file that a race may use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "race/racelists.h"
#include "race/racelists_local.h"
#include "race/trackload.h"
#include "race/worlddata.h"
#include "useful/strtab.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> payload(data, data + size);
  StringTableInfo info;
  std::string err;
  if (!StringTableParse(payload.data(), payload.size(), &info, &err)) return 0;
  StringTable st{};
  st.resource = payload.data();
  st.num_rows = info.num_rows;
  st.num_columns = info.num_columns;
  memcpy(st.column_offset, info.column_offset, sizeof st.column_offset);
  st.row_width = info.row_width;
  st.rows = payload.data() + STRING_TABLE_HEADER_SIZE;
  std::string why;
  if (!TrackTableCheck(&st, &why)) {
    Check(!why.empty());
    return 0;
  }
  Check(StringTableNumColumns(&st) >= 3);
  for (int r = 0; r < StringTableNumRows(&st); r++) {
    const char* name = StringTableCell(&st, r, 0);
    Check(name && strlen(name) >= 1 && strlen(name) < TRACKNAME_SIZE);
    Check(RaceNameIsPlain(name, TRACKNAME_SIZE - 1));
    Check(!strchr(name, '/') && !strchr(name, '\\'));
  }
  return 0;
}
