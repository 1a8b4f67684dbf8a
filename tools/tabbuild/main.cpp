// String-table builder: a text of rows, cells separated by '|', into a
// 'STAB' payload. Lines starting with '#' and empty lines are skipped;
// blanks around a cell are dropped.
#include <string>
#include <vector>

#include "buildutil.h"
#include "useful/strtab.h"

// Turns the text table into a payload in one pass: each kept line is trimmed, cut at its bars and
// stored as a row, while the widest row sets the column count. Rows may differ in length;
// StringTableBuild gets them as they are, together with that count.
int main(int argc, char** argv) {
  databuild::SetToolName("tabbuild");
  if (argc != 3) databuild::Fail("usage: tabbuild <table.txt> <out payload>");
  std::string text;
  if (!databuild::ReadText(argv[1], &text)) databuild::Fail(std::string("can't read ") + argv[1]);
  std::vector<std::vector<std::string>> rows;
  int columns = 0;
  int line_no = 0;
  for (const std::string& raw : databuild::SplitLines(text)) {
    // Counted before the skip below, so an error message gives the line's place in the file,
    // comments and blank lines included.
    line_no++;
    std::string line = databuild::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> row;
    size_t start = 0;
    for (;;) {
      size_t bar = line.find('|', start);
      // Without another bar the rest of the line is the last cell. "a||b" gives three cells, the
      // middle one empty, and a bar at the end adds an empty cell.
      row.push_back(databuild::Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if ((int)row.size() > STRING_TABLE_MAX_COLUMNS)
      databuild::Fail(std::string(argv[1]) + ":" + std::to_string(line_no) + ": more than " +
                      std::to_string(STRING_TABLE_MAX_COLUMNS) + " cells");
    if ((int)row.size() > columns) columns = (int)row.size();
    rows.push_back(row);
  }
  std::vector<uint8_t> out;
  std::string err;
  if (!StringTableBuild(rows, columns, &out, &err)) databuild::Fail(std::string(argv[1]) + ": " + err);
  databuild::WriteOutput(argv[2], out.data(), out.size());
  return 0;
}
