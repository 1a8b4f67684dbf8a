// The names of the controls a binding can take: what a key shows, that they
// fit the controls page's entries (80 pixels wide, style 9) with a margin on
// each side, and that the README's keys are the sample options' bindings.
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "physics/bind.h"
#include "physics/bind_local.h"
#include "testutil.h"
#include "ui/ui_local.h"
#include "ui_fixture.h"
#include "useful/lang.h"

namespace uitest {
namespace {

using BindingNames = UiTest;

TEST_F(BindingNames, EveryControlNameFitsTheControlsPageEntry) {
  constexpr int kEntryW = 80, kStyle = 9;
  std::ifstream in(std::string(ZORVO_SOURCE_DIR) + "/data/lang/English/controls.txt");
  ASSERT_TRUE(in.good());
  int names = 0;
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find(" = ");
    if (line.rfind("ControlStrings:", 0) != 0 || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    const char* text = Xlat(key.c_str());
    int l, t, r, b;
    UITextBox(kStyle, text, 0, 0, &l, &t, &r, &b);
    EXPECT_LE(r, kEntryW - l) << key << " \"" << text << "\" is " << r - l << " pixels from a margin of " << l;
    ++names;
  }
  EXPECT_GT(names, 40);
}

// A key shows what is printed on it: letters, digits and punctuation marks
// as they are, the others by their translated names.
TEST_F(BindingNames, AKeyShowsItsMarkOrItsName) {
  struct Case {
    const char* row;
    const char* shown;
  } cases[] = {
      {"Key_A", "A"},
      {"Key_Z", "Z"},
      {"Key_0", "0"},
      {"Key_COMMA", ","},
      {"Key_PERIOD", "."},
      {"Key_LBRACKET", "["},
      {"Key_RBRACKET", "]"},
      {"Key_SEMICOLON", ";"},
      {"Key_QUOTE", "'"},
      {"Key_SLASH", "/"},
      {"Key_MINUS", "-"},
      {"Key_EQUAL", "="},
      {"Key_LEFT", "Left arrow"},
      {"Key_SPACE", "Space bar"},
  };
  for (const Case& c : cases) {
    int r = BindingFindName(c.row);
    ASSERT_GE(r, 0) << c.row;
    ControlBinding b{BindingTable()[r].type, BindingTable()[r].code};
    char shown[24];
    BindingGetDisplayName(shown, sizeof shown, b);
    EXPECT_STREQ(shown, c.shown) << c.row;
  }
}

// Items "name value" of one section of an options file's text.
std::map<std::string, std::string> Section(const std::string& text, const std::string& name) {
  std::map<std::string, std::string> items;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    size_t blank = line.find(' ');
    if (inside && blank != std::string::npos) items[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return items;
}

// The README's keys section lists every binding options.def sets, with the
// value it sets and the name the controls page shows for it, and says which
// realism a new game starts at.
TEST_F(BindingNames, TheReadmeKeysAreThoseOfOptionsDef) {
  std::string def = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/options.def");
  std::string readme = ztest::ReadFile(std::string(ZORVO_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("\n## Keys\n");
  ASSERT_NE(at, std::string::npos) << "no keys section";
  size_t end = readme.find("\n## ", at + 1);
  std::string keys = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // Rows "| what | key shown | `item value` |".
  std::map<std::string, std::pair<std::string, std::string>> rows;
  std::istringstream in(keys);
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find('`'), b = line.rfind('`');
    if (line.rfind("| ", 0) != 0 || a == std::string::npos || b == a) continue;
    std::string item = line.substr(a + 1, b - a - 1);
    size_t blank = item.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    size_t k0 = line.find('|', 1), k1 = line.find('|', k0 + 1);
    std::string shown = line.substr(k0 + 2, k1 - k0 - 3);
    rows[item.substr(0, blank)] = {item.substr(blank + 1), shown};
  }
  int bindings = 0;
  for (const auto& [key, value] : Section(def, "CONTROL")) {
    int r = BindingFindName(value.c_str());
    if (r < 0) continue;  // not a binding
    bindings++;
    ASSERT_TRUE(rows.count(key)) << key << " " << value << " is not in the README";
    EXPECT_EQ(rows[key].first, value) << key;
    ControlBinding b{BindingTable()[r].type, BindingTable()[r].code};
    char shown[24];
    BindingGetDisplayName(shown, sizeof shown, b);
    EXPECT_EQ(rows[key].second, shown) << key << ": the controls page shows it so";
    rows.erase(key);
  }
  EXPECT_EQ(bindings, 15);
  for (const auto& [key, row] : rows) ADD_FAILURE() << "the README lists " << key << ", options.def does not bind it";
  size_t r = keys.find("`realism ");
  ASSERT_NE(r, std::string::npos) << "the keys section does not say the realism a new game starts at";
  EXPECT_EQ(keys.substr(r + 9, keys.find('`', r + 1) - r - 9), Section(def, "GAME")["realism"]);
}

}  // namespace
}  // namespace uitest
