// String tables.
#include "useful/strtab.h"

#include <algorithm>
#include <cstring>

#include "useful/log.h"
#include "useful/mem.h"
#include "useful/strcase.h"

// The header holds the row count, column count, 16 column offsets from byte 8 and the row width at
// byte 72. Fields are stored in out before they are checked, so use it only after a true result.
bool StringTableParse(const void* payload, size_t n, StringTableInfo* out, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  if (n < STRING_TABLE_HEADER_SIZE) {
    *err = "shorter than its header";
    return false;
  }
  out->num_rows = ResReadInt(p);
  out->num_columns = ResReadInt(p + 4);
  for (int c = 0; c < STRING_TABLE_MAX_COLUMNS; c++) out->column_offset[c] = ResReadInt(p + 8 + 4 * c);
  out->row_width = ResReadInt(p + 72);
  if (out->num_rows < 0 || out->row_width < 0) {
    *err = "negative row count or width";
    return false;
  }
  if (out->num_columns < 0 || out->num_columns > STRING_TABLE_MAX_COLUMNS) {
    *err = "more than 16 columns";
    return false;
  }
  // Both factors are non-negative 32-bit values, so the 64-bit product cannot wrap, and the
  // subtraction is covered by the header check above. Extra bytes after the rows are allowed.
  if (uint64_t(out->num_rows) * uint64_t(out->row_width) > n - STRING_TABLE_HEADER_SIZE) {
    *err = "rows beyond the end of the resource";
    return false;
  }
  if (out->num_rows == 0 || out->num_columns == 0) return true;  // no cell to check
  for (int c = 0; c < out->num_columns; c++) {
    // Each column needs at least one byte in the row for its NUL, so a row width of 0 fails here.
    if (out->column_offset[c] < 0 || out->column_offset[c] >= out->row_width) {
      *err = "column offset outside the row";
      return false;
    }
  }
  for (int r = 0; r < out->num_rows; r++) {
    const uint8_t* row = p + STRING_TABLE_HEADER_SIZE + size_t(r) * size_t(out->row_width);
    for (int c = 0; c < out->num_columns; c++) {
      int off = out->column_offset[c];
      // Searches to the end of the row, not to the next column. This is what lets StringTableCell
      // return a plain C string that ends inside its row.
      if (!memchr(row + off, 0, size_t(out->row_width - off))) {
        *err = "cell without its NUL (row " + std::to_string(r) + ", column " + std::to_string(c) + ")";
        return false;
      }
    }
  }
  return true;
}

// The table points into the resource rather than copying its rows, so the resource stays held
// until StringTableFree.
StringTable* StringTableLoad(const char* name) {
  int version = 0, size = 0;
  const void* data = ResourceGetBasic(name, STRING_TABLE_TYPE, &version, &size);
  if (!data) LogPanic("Can't find string table %.*s", LOG_CLIP, name);
  if (version != STRING_TABLE_VERSION)
    LogPanic("Wrong string table version %x (expecting %x) in %.*s", unsigned(version), unsigned(STRING_TABLE_VERSION),
             LOG_CLIP, name);
  StringTableInfo info;
  std::string err;
  if (!StringTableParse(data, size_t(size), &info, &err)) {
    // The message can still be built after this, as err is a string of its own.
    ResourceForget(data);
    LogPanic("Bad string table %.*s: %s", LOG_CLIP, name, err.c_str());
  }
  StringTable* st = static_cast<StringTable*>(MemAlloc(sizeof(StringTable)));
  if (!st) LogPanic("Out of memory for string table %.*s", LOG_CLIP, name);
  st->resource = data;
  st->num_rows = info.num_rows;
  st->num_columns = info.num_columns;
  memcpy(st->column_offset, info.column_offset, sizeof st->column_offset);
  st->row_width = info.row_width;
  // The cast only fits the field's type: the data may lie in read-only pages, and StringTableSort
  // makes a copy before writing to those.
  st->rows = const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) + STRING_TABLE_HEADER_SIZE;
  st->own_rows = false;
  return st;
}

void StringTableFree(StringTable* st) {
  if (!st) return;
  // Released even when the rows were copied, because resource keeps the original pointer while
  // rows moves to the copy.
  ResourceForget(st->resource);
  if (st->own_rows) MemFree(st->rows);
  MemFree(st);
}

int StringTableNumRows(const StringTable* st) {
  ASSERT(st);
  return st->num_rows;
}

int StringTableNumColumns(const StringTable* st) {
  ASSERT(st);
  return st->num_columns;
}

const char* StringTableCell(const StringTable* st, int row, int column) {
  ASSERT(st);
  ASSERT(row >= 0 && row < st->num_rows);
  ASSERT(column >= 0 && column < st->num_columns);
  return reinterpret_cast<const char*>(st->rows + size_t(row) * size_t(st->row_width) +
                                       size_t(st->column_offset[column]));
}

// Puts the rows in descending order of the key column, ignoring case, as StringTableFind expects.
// Cell pointers taken earlier may then show another row's text.
void StringTableSort(StringTable* st, int key_column) {
  ASSERT(st);
  ASSERT(key_column >= 0 && key_column < st->num_columns);
  ASSERT(st->row_width <= STRING_TABLE_SORT_ROW_MAX);
  if (st->num_rows < 2) return;
  size_t width = size_t(st->row_width);
  size_t total = width * size_t(st->num_rows);
  // A table in the read-only mapped part of a set is sorted in a copy.
  if (!st->own_rows && !ResourceIsResident(st->resource)) {
    uint8_t* copy = static_cast<uint8_t*>(MemAlloc(total));
    if (!copy) LogPanic("Out of memory sorting a string table");
    memcpy(copy, st->rows, total);
    st->rows = copy;
    st->own_rows = true;
  }
  std::vector<int> order(size_t(st->num_rows));
  for (int i = 0; i < st->num_rows; i++) order[size_t(i)] = i;
  size_t off = size_t(st->column_offset[key_column]);
  const uint8_t* rows = st->rows;
  // Greater than 0 makes the order descending and is false for equal keys, as a sort comparison
  // must be. Rows with equal keys keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return StrCaseCmp(reinterpret_cast<const char*>(rows + size_t(a) * width + off),
                      reinterpret_cast<const char*>(rows + size_t(b) * width + off)) > 0;
  });
  // Rows are gathered in a second buffer, since copying in place would overwrite rows still
  // needed: with order 2, 0, 1, writing row 2 first would destroy row 0.
  std::vector<uint8_t> sorted(total);
  for (size_t i = 0; i < order.size(); i++) memcpy(sorted.data() + i * width, rows + size_t(order[i]) * width, width);
  memcpy(st->rows, sorted.data(), total);
}

// The rows must be sorted by this same column. Among equal cells it may return any one of them.
// The row is left alone on a miss and may be null; an empty table starts with hi at -1 and finds
// nothing.
bool StringTableFind(const StringTable* st, int column, const char* key, int* row) {
  ASSERT(st);
  ASSERT(column >= 0 && column < st->num_columns);
  int lo = 0, hi = st->num_rows - 1;
  while (lo <= hi) {
    // For "pear", "fig", "apple" and the key "apple", mid is 1 and "fig" is larger, so lo becomes
    // 2 and the next step finds row 2.
    int mid = lo + (hi - lo) / 2;
    int c = StrCaseCmp(StringTableCell(st, mid, column), key);
    if (c == 0) {
      if (row) *row = mid;
      return true;
    }
    // Descending order: a larger cell lies before the key.
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

// Rows keep the order given, so a table meant for StringTableFind must be sorted first. On failure
// out is unchanged.
bool StringTableBuild(const std::vector<std::vector<std::string>>& rows, int num_columns, std::vector<uint8_t>* out,
                      std::string* err) {
  if (num_columns < 1 || num_columns > STRING_TABLE_MAX_COLUMNS) {
    *err = "a table has 1 to 16 columns";
    return false;
  }
  // Starts at 1 so that a column with no text still has room for its NUL.
  std::vector<size_t> width(size_t(num_columns), 1);
  for (size_t r = 0; r < rows.size(); r++) {
    if (rows[r].size() > size_t(num_columns)) {
      *err = "row " + std::to_string(r) + " has more than " + std::to_string(num_columns) + " cells";
      return false;
    }
    for (size_t c = 0; c < rows[r].size(); c++) {
      if (rows[r][c].find('\0') != std::string::npos) {
        *err = "cell with a NUL in row " + std::to_string(r);
        return false;
      }
      // The widest cell plus its NUL sets the column: cells "ab" and "x" give widths 3 and 2,
      // offsets 0 and 3 and a row width of 5.
      width[c] = std::max(width[c], rows[r][c].size() + 1);
    }
  }
  uint64_t row_width = 0;
  int offsets[STRING_TABLE_MAX_COLUMNS] = {};
  for (int c = 0; c < num_columns; c++) {
    offsets[c] = int(row_width);
    row_width += width[size_t(c)];
  }
  // Keeps sizes within the signed fields StringTableParse reads. The row width is at least 1, so
  // the product bounds the row count too.
  if (row_width > 0x7fffffff || row_width * rows.size() > 0x7fff0000) {
    *err = "table too large";
    return false;
  }
  out->clear();
  ResAppend32(*out, uint32_t(rows.size()));
  ResAppend32(*out, uint32_t(num_columns));
  // All 16 offsets are written, unused ones as 0, to keep the row width at byte 72.
  for (int c = 0; c < STRING_TABLE_MAX_COLUMNS; c++) ResAppend32(*out, uint32_t(offsets[c]));
  ResAppend32(*out, uint32_t(row_width));
  for (const auto& row : rows) {
    size_t at = out->size();
    // The zero fill supplies the NULs, the padding and the cells a short row lacks; the copy below
    // moves characters only.
    out->resize(at + row_width, 0);
    for (size_t c = 0; c < row.size(); c++) memcpy(out->data() + at + size_t(offsets[c]), row[c].data(), row[c].size());
  }
  return true;
}
