// The UI fixture with what the front end needs besides: the two sample cars
// and the track table, and recording doubles of the front end's services.
#pragma once

#include <string>
#include <vector>

#include "physics/racedefs.h"
#include "ui_fixture.h"

namespace fetest {

class FrontTest : public uitest::UiTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // The value of an option item ("" when it does not exist).
  static std::string Opt(const char* section, const char* key);
  static int OptInt(const char* section, const char* key, int missing = -9999);
  // The user folder of the run (ends with '/').
  std::string UserDir() const;

  static std::vector<std::string> calls;  // what the service doubles saw
};

// Finds the first widget of a type in the current window whose text is given.
Widget* FindButton(const char* text);
// Clicks the middle of a widget: three frames from the next one.
void ClickWidget(Widget* w);

}  // namespace fetest
