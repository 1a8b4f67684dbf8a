// The names of the controls a binding can take: what a key shows, and that
// they fit the controls page's entries (80 pixels wide, style 9) with a
// margin on each side.
#include <fstream>
#include <string>

#include "physics/bind.h"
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
      {"Key_A", "A"},        {"Key_Z", "Z"},         {"Key_0", "0"},      {"Key_COMMA", ","},   {"Key_PERIOD", "."},
      {"Key_LBRACKET", "["}, {"Key_RBRACKET", "]"},  {"Key_SEMICOLON", ";"}, {"Key_QUOTE", "'"}, {"Key_SLASH", "/"},
      {"Key_MINUS", "-"},    {"Key_EQUAL", "="},     {"Key_LEFT", "Left arrow"}, {"Key_SPACE", "Space bar"},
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

}  // namespace
}  // namespace uitest
