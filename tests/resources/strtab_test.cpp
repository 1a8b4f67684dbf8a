/*
 * Checks string tables from raw bytes up to loaded handles. Tables are built in memory by the
 * builder, then either parsed directly, intact or with one part damaged, or packed into a resource
 * set and loaded by name. The loaded ones are read, sorted and searched through a handle that is
 * freed at the end. A search by column comes after a sort on that column, except where the table
 * has one row or none.
 */
#include "useful/strtab.h"
#include "res_fixture.h"

using rtest::ResFixture;

namespace {

// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
// function that returns one. A failed build is reported, and whatever is in out still goes back to
// the caller.
std::vector<uint8_t> Table(const std::vector<std::vector<std::string>>& rows, int cols) {
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(StringTableBuild(rows, cols, &out, &err)) << err;
  return out;
}

class StabFixture : public ResFixture {
 protected:
  // Packs tables into "tables.res", the first resident, the second discardable.
  void PackTables(const std::vector<uint8_t>& resident, const std::vector<uint8_t>& discardable, int version = 0) {
    ResourceSetWriter w;
    std::string err;
    ASSERT_TRUE(w.Add("res.tab", STRING_TABLE_TYPE, uint32_t(version), resident.data(), resident.size(), false, &err));
    ASSERT_TRUE(w.Add("disc.tab", STRING_TABLE_TYPE, 0, discardable.data(), discardable.size(), true, &err));
    Put("tables.res", w.Build());
    ResourceSetLoad("tables.res");
  }
};

// Copies the cells into strings, so a comparison is by content and not by pointer.
std::vector<std::string> Column(const StringTable* st, int c) {
  std::vector<std::string> out;
  for (int r = 0; r < StringTableNumRows(st); r++) out.push_back(StringTableCell(st, r, c));
  return out;
}

}  // namespace

TEST(StringTableBuild, LayoutAndLimits) {
  // A column is as wide as its longest text plus the NUL: "ab" takes 3 bytes and "defg" 5. Column
  // 1 therefore starts at 3, a row is 8 bytes, and two rows add 16 to the header.
  std::vector<uint8_t> t = Table({{"ab", "c"}, {"", "defg"}}, 2);
  StringTableInfo info;
  std::string err;
  ASSERT_TRUE(StringTableParse(t.data(), t.size(), &info, &err)) << err;
  EXPECT_EQ(info.num_rows, 2);
  EXPECT_EQ(info.num_columns, 2);
  EXPECT_EQ(info.column_offset[0], 0);
  EXPECT_EQ(info.column_offset[1], 3);
  EXPECT_EQ(info.row_width, 8);
  EXPECT_EQ(t.size(), STRING_TABLE_HEADER_SIZE + 16);
  std::vector<uint8_t> out;
  // 17 columns is one over the limit, refused even with no rows; the next call has three cells in
  // a row of a two-column table.
  EXPECT_FALSE(StringTableBuild({}, 17, &out, &err));
  EXPECT_FALSE(StringTableBuild({{"a", "b", "c"}}, 2, &out, &err));
}

TEST(StringTableParse, RefusesBadTables) {
  std::vector<uint8_t> good = Table({{"ab", "c"}, {"x", "y"}}, 2);
  // Patches a fresh copy, so a case has one wrong field. The offsets used below are 0 for the row
  // count, 4 for the column count, 8 onwards for the column offsets, and 72 for the row width.
  auto with = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    ResPut32(b.data() + at, uint32_t(v));
    return b;
  };
  std::vector<uint8_t> no_nul = good;
  // Rows here are 5 bytes wide, with column 1 at bytes 3 and 4. Both are overwritten, since a NUL
  // left in either would still end the cell.
  memset(no_nul.data() + STRING_TABLE_HEADER_SIZE + 3, 'z', 2);  // row 0, column 1 to the row end
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 70), "shorter than its header"},
      {"rows beyond", with(0, 3), "rows beyond"},
      {"huge rows", with(0, 0x7fffffff), "rows beyond"},
      {"negative rows", with(0, -1), "negative"},
      {"17 columns", with(4, 17), "more than 16"},
      {"negative columns", with(4, -2), "more than 16"},
      {"offset outside", with(8 + 4, 5), "outside the row"},
      {"negative offset", with(8, -1), "outside the row"},
      {"width beyond", with(72, 200), "rows beyond"},
      {"cell without NUL", no_nul, "without its NUL"},
  };
  // The reason is compared too, so a table refused by a different check than the intended one
  // fails the case.
  for (const Case& c : cases) {
    StringTableInfo info;
    std::string err;
    EXPECT_FALSE(StringTableParse(c.bytes.data(), c.bytes.size(), &info, &err)) << c.what;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
  }
}

TEST_F(StabFixture, CellsAndTheirBounds) {
  PackTables(Table({{"a", "b"}, {"c", "last"}}, 2), Table({{"x"}}, 1));
  StringTable* st = StringTableLoad("res.tab");
  EXPECT_EQ(StringTableNumRows(st), 2);
  EXPECT_EQ(StringTableNumColumns(st), 2);
  EXPECT_STREQ(StringTableCell(st, 1, 1), "last");
  // Valid indices are 0 and 1 both ways, so these try one past the last row, one past the last
  // column, and a negative row.
  EXPECT_DEATH(StringTableCell(st, 2, 0), "");
  EXPECT_DEATH(StringTableCell(st, 0, 2), "");
  EXPECT_DEATH(StringTableCell(st, -1, 0), "");
  StringTableFree(st);
}

TEST_F(StabFixture, SortIsDescendingWithoutCaseAndFindUsesIt) {
  // Mixed case tells the orders apart: by byte value, descending would give b, a, C.
  PackTables(Table({{"b", "1"}, {"C", "2"}, {"a", "3"}}, 2), Table({{"m"}, {"Z"}, {"k"}}, 1));
  StringTable* st = StringTableLoad("res.tab");
  StringTableSort(st, 0);
  EXPECT_EQ(Column(st, 0), (std::vector<std::string>{"C", "b", "a"}));
  EXPECT_EQ(Column(st, 1), (std::vector<std::string>{"2", "1", "3"})) << "whole rows move";
  int row = -1;
  EXPECT_TRUE(StringTableFind(st, 0, "c", &row));
  EXPECT_EQ(row, 0);
  EXPECT_TRUE(StringTableFind(st, 0, "A", &row));
  EXPECT_EQ(row, 2);
  // "bb" would sort between "C" and "b", so the search has to end between two rows.
  EXPECT_FALSE(StringTableFind(st, 0, "bb", &row));
  // Every user of the resident table sees it sorted.
  StringTable* again = StringTableLoad("res.tab");
  EXPECT_STREQ(StringTableCell(again, 0, 0), "C");
  StringTableFree(again);
  StringTableFree(st);
}

TEST_F(StabFixture, SortingATableInTheMappedPartWorksOnACopy) {
  PackTables(Table({{"a"}}, 1), Table({{"m"}, {"Z"}, {"k"}}, 1));
  StringTable* st = StringTableLoad("disc.tab");
  StringTableSort(st, 0);
  EXPECT_EQ(Column(st, 0), (std::vector<std::string>{"Z", "m", "k"}));
  int row = -1;
  EXPECT_TRUE(StringTableFind(st, 0, "K", &row));
  EXPECT_EQ(row, 2);
  StringTableFree(st);
  // The length 6 is given because the text holds NULs; without it the string would stop after "m".
  std::string file = ztest::ReadFile(kernel_->file("tables.res"));
  EXPECT_NE(file.find(std::string("m\0Z\0k\0", 6)), std::string::npos) << "the file is unchanged";
}

TEST_F(StabFixture, FindInOneRowAndEmptyTables) {
  // The smallest inputs for a search: a single row, and a table with one column but no rows.
  PackTables(Table({{"only"}}, 1), Table({}, 1));
  StringTable* one = StringTableLoad("res.tab");
  int row = -1;
  EXPECT_TRUE(StringTableFind(one, 0, "ONLY", &row));
  EXPECT_EQ(row, 0);
  EXPECT_FALSE(StringTableFind(one, 0, "other", &row));
  StringTable* none = StringTableLoad("disc.tab");
  EXPECT_EQ(StringTableNumRows(none), 0);
  EXPECT_FALSE(StringTableFind(none, 0, "x", &row));
  StringTableFree(one);
  StringTableFree(none);
}

TEST_F(StabFixture, MissingWrongVersionAndBadTablesStop) {
  std::vector<uint8_t> bad = Table({{"a"}}, 1);
  // Damaged after the build: the row width becomes 99, while the only row has just the 2 bytes of
  // "a" and its NUL.
  ResPut32(bad.data() + 72, 99);
  PackTables(Table({{"a"}}, 1), bad);
  // EXPECT_DEATH runs the load in a child process, so the test goes on afterwards. Its empty
  // pattern accepts any output; the message is checked in the log instead.
  EXPECT_DEATH(StringTableLoad("absent.tab"), "");
  EXPECT_NE(Log().find("Can't find string table absent.tab"), std::string::npos);
  EXPECT_DEATH(StringTableLoad("disc.tab"), "");
  EXPECT_NE(Log().find("Bad string table disc.tab: rows beyond"), std::string::npos);
}

TEST_F(ResFixture, WrongStringTableVersionStops) {
  ResourceSetWriter w;
  std::string err;
  std::vector<uint8_t> t = Table({{"a"}}, 1);
  // The version goes in with the resource entry and the table bytes are well formed, so only the
  // version can stop this load.
  ASSERT_TRUE(w.Add("v1.tab", STRING_TABLE_TYPE, 1, t.data(), t.size(), false, &err));
  Put("v.res", w.Build());
  ResourceSetLoad("v.res");
  EXPECT_DEATH(StringTableLoad("v1.tab"), "");
  EXPECT_NE(Log().find("Wrong string table version 1 (expecting 0) in v1.tab"), std::string::npos);
}
