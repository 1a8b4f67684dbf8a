// String tables: rows and columns of fixed-width text cells, kept as 'STAB'
// resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "useful/resource.h"

constexpr uint32_t STRING_TABLE_TYPE = RES_TAG("STAB");
constexpr int STRING_TABLE_VERSION = 0;
constexpr int STRING_TABLE_MAX_COLUMNS = 16;
constexpr size_t STRING_TABLE_HEADER_SIZE = 76;
constexpr int STRING_TABLE_SORT_ROW_MAX = 1024;

struct StringTableInfo {
  int num_rows = 0;
  int num_columns = 0;
  int column_offset[STRING_TABLE_MAX_COLUMNS] = {};
  int row_width = 0;
};

// A loaded table; the cells are read in place in the resource's memory.
struct StringTable {
  const void* resource;  // the payload, as ResourceGet returned it
  int num_rows;
  int num_columns;
  int column_offset[STRING_TABLE_MAX_COLUMNS];
  int row_width;
  uint8_t* rows;  // the first row
  bool own_rows;  // rows copied out of a read-only mapped part
};

StringTable* StringTableLoad(const char* name);  // fatal when missing, bad or of another version
void StringTableFree(StringTable* st);
int StringTableNumRows(const StringTable* st);
int StringTableNumColumns(const StringTable* st);
const char* StringTableCell(const StringTable* st, int row, int column);
void StringTableSort(StringTable* st, int key_column);  // descending, without regard to case
bool StringTableFind(const StringTable* st, int column, const char* key, int* row);

// Checks a payload's header and every cell; false with err set on a bad one.
bool StringTableParse(const void* payload, size_t n, StringTableInfo* out, std::string* err);

// Builds a payload from rows of cells (at most num_columns cells a row; a
// missing cell is empty). Each column is as wide as its longest text + 1.
bool StringTableBuild(const std::vector<std::vector<std::string>>& rows, int num_columns, std::vector<uint8_t>* out,
                      std::string* err);
