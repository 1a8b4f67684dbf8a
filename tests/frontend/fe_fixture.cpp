/*
 * Prepares the front end for a test and replaces its services with doubles that log each call as a
 * line of text. SetUp builds on the UI fixture, links the car files, opens the race lists and
 * installs the doubles; TearDown undoes the lists before the UI. Tests then read the shared log,
 * look up options, and pass what FindButton returns to ClickWidget.
 */
#include "fe_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frontend/frontend_api.h"
#include "race/racelists.h"
#include "race/racesetup.h"
#include "race/racesetup_local.h"
#include "race/worlddata.h"
#include "test_services.h"
#include "ui/widgets.h"
#include "useful/file.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace fetest {

// Static because the doubles are plain functions with no fixture object to write to. It outlives a
// test, so SetUp clears it.
std::vector<std::string> FrontTest::calls;

namespace {

void PaintKit(const char* car, int paint) {
  FrontTest::calls.push_back("paint " + std::string(car) + " " + std::to_string(paint));
}
bool Garage(const char* car, const char* track, void*, const char*) {
  FrontTest::calls.push_back("garage " + std::string(car) + " " + track);
  return false;
}
bool Replay() {
  FrontTest::calls.push_back("replay dialog");
  return false;
}
void ReplayPlayer(WorldData*) { FrontTest::calls.push_back("replay player"); }
// Logs the track only and leaves the results untouched.
void Session(WorldData* w, RaceResults*, RaceEndStep) {
  FrontTest::calls.push_back("race " + std::string(w->trackname));
}

}  // namespace

void FrontTest::SetUp() {
  UiTest::SetUp();
  // The links get bare names in the working directory, and symlink fails if a name is already
  // there.
  for (const char* f : {"zorvo.car", "kestrel.car"})
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
  RaceListsBegin();
  FileMakePath((UserDir() + "scores").c_str());  // the user folder, as the game makes it at start
  FrontSetServices(FrontServices{PaintKit, Garage, Replay, ReplayPlayer, Session, nullptr, PostRaceRecordsSource()});
  RaceSetupSetServices(ztest::TestRaceSetupServices());
  calls.clear();
}

void FrontTest::TearDown() {
  RaceListsEnd();
  UiTest::TearDown();
}

namespace {
// Ignores case in both names; the first match wins, and a null item ends the list.
const OptItem* Item(const char* section, const char* key) {
  for (int i = 0;; ++i) {
    const OptItem* it = OptGetItem(i);
    if (!it) return nullptr;
    if (StrCaseCmp(it->section, section) == 0 && StrCaseCmp(it->key, key) == 0) return it;
  }
}
}  // namespace

std::string FrontTest::Opt(const char* section, const char* key) {
  const OptItem* it = Item(section, key);
  return it ? it->text : "";
}

// The default of -9999 lets a test tell a missing item from one set to 0.
int FrontTest::OptInt(const char* section, const char* key, int missing) {
  const OptItem* it = Item(section, key);
  return it ? it->int_value : missing;
}

std::string FrontTest::UserDir() const { return ResourceUserFolder(); }

// Needs the exact text, case included. Hidden buttons are found too, and without a current window
// the result is null.
Widget* FindButton(const char* text) {
  WidgetWindow* ww = UICurrentWindow();
  for (int i = 0; ww && i < ww->num_widgets; ++i)
    if (auto* b = dynamic_cast<Button*>(ww->widgets[i]))
      if (strcmp(b->GetText(), text) == 0) return b;
  return nullptr;
}

// Widget positions are relative to their window, so its corner is added: a widget from 10 to 50 in
// a window at 100 is clicked at 130. A null widget fails the test here.
void ClickWidget(Widget* w) {
  ASSERT_NE(w, nullptr);
  int x = (w->x1 + w->x2) / 2 + w->window->x, y = (w->y1 + w->y2) / 2 + w->window->y;
  uitest::UiTest::Click(x, y);
}

}  // namespace fetest
