// The names of the controls a binding can take fit the controls page's
// entries (80 pixels wide, style 9) with a margin on each side.
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace uitest
