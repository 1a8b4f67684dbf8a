// The gallery: one screen with every widget of the toolkit in its styles
// (and a car drawn into a viewport by the 3D pass), then the standard and
// file dialogs over it. Each view is captured from the presented frame to
// build/ui_gallery_*.png for anyone to look at; each must show the texts
// its widgets were given, drawn whole on the screen.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "graphics/light.h"
#include "graphics/model.h"
#include "graphics/mr.h"
#include "graphics/mr_local.h"
#include "platform/capture.h"
#include "testutil.h"
#include "ui_fixture.h"

struct ControlBinding {
  int32_t type;
  int32_t code;
};

namespace uitest {
namespace {

// A panel that turns the sample car in a viewport of its own.
class CarPanel : public Control {
 public:
  explicit CarPanel(mrModel* m) : car_(m) {}
  void Draw(Canvas* page) override {
    gxFillRect(x, y, x + w, y + h, 0x10821041);
    gxLine(x, y, x + w, y, GX_DARKGRAY);
    gxLine(x, y + h - 1, x + w, y + h - 1, GX_DARKGRAY);
  }
  void Render3D() override {
    WidgetWindow* ww = self->window;
    mrSetClip(0.5f, 200.0f, 0.9f);
    mrSetBackground(0.10f, 0.12f, 0.16f);
    Point3D from{2.0f, 1.0f, -2.6f}, to{0.0f, 0.4f, 0.0f};
    mrLookAt(&from, &to);
    mrSetViewport(ww->x + x + 2, ww->y + y + 2, w - 4, h - 4, true);
    Place p;
    MatrixRotateY(&p, angle);
    p.origin = Point3D{0, 0, 0};
    if (car_) mrModelDraw(car_, &p);
  }
  float angle = 0.6f;

 private:
  mrModel* car_;
};

// What a view showed: the texts drawn whole (inside their clip and on the
// screen, with more than one colour in their box), and the shown widgets
// whose box leaves the screen.
struct View {
  std::set<std::string> texts;
  std::vector<std::string> off;
};

class Gallery : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    DumpWidgets();
    // The sample textures the car's model names lie beside the executable.
    for (const auto& e : std::filesystem::directory_iterator(ZORVO_DATA_DIR))
      if (e.path().extension() == ".tex") symlink(e.path().c_str(), e.path().filename().c_str());
    mkdir("replay", 0755);
    for (const char* n : {"Dundas sprint.rpl", "Hell quarter.rpl", "Night race.rpl", "Qualifying.rpl", "Rain.rpl",
                          "Restart.rpl", "Sunday.rpl", "Test lap.rpl", "Warm-up.rpl"})
      ztest::WriteFile(std::string("replay/") + n, "x");
    static const UIBindingServices b{
        [] {}, [](bool) { return true; }, [](ControlBinding*) { return false; },
        [](char* out, int size, const ControlBinding*) { snprintf(out, (size_t)size, "Joystick X"); }};
    UISetBindingServices(&b);
  }
  static View Look() {
    View v;
    ztest::UiDump d = Dump();
    WidgetWindow* ww = UICurrentWindow();
    if (!ww) {
      v.off.push_back("(no window)");
      return v;
    }
    auto on_screen = [&](int x1, int y1, int x2, int y2) {
      return x1 >= 0 && y1 >= 0 && x1 <= x2 && y1 <= y2 && x2 <= d.screen_w && y2 <= d.screen_h;
    };
    for (const ztest::DumpWidget& w : d.widgets) {
      if (!w.visible) continue;
      if (!on_screen(w.x1, w.y1, w.x2, w.y2)) v.off.push_back(w.kind + " |" + w.text);
      for (const ztest::DrawnText& t : w.drawn) {
        if (t.text.empty() || !t.Whole() || !on_screen(d.win_x + t.x1, d.win_y + t.y1, d.win_x + t.x2, d.win_y + t.y2))
          continue;
        std::set<uint16_t> colours;
        for (int y = std::max(t.y1, 0); y < std::min(t.y2, ww->h); ++y)
          for (int x = std::max(t.x1, 0); x < std::min(t.x2, ww->w); ++x) colours.insert(PagePixel(ww, x, y));
        if (colours.size() > 1) v.texts.insert(t.text);
      }
    }
    return v;
  }
  // Each text of `want` among those the view showed, and no widget off the screen.
  static void ExpectShows(const std::string& name, const View& v, const std::vector<std::string>& want) {
    SCOPED_TRACE(name);
    for (const std::string& t : want) EXPECT_TRUE(v.texts.count(t)) << "\"" << t << "\" not drawn";
    EXPECT_EQ(v.off, std::vector<std::string>{});
  }
  static std::string Shot(const char* name) { return std::string(ZORVO_BUILD_DIR) + "/ui_gallery_" + name + ".png"; }
  // Captures the frame presented at the end of frame `f`.
  static void CaptureAt(int f, int want, const char* name) {
    if (f == want) CaptureNextFrame(Shot(name).c_str());
  }
};

TEST_F(Gallery, EveryWidgetAndDialog) {
  mrModel* car = mrModelLoad("car0.mod");
  ASSERT_NE(car, nullptr);
  CarPanel panel(car);
  bool damage = true, ghost = false;
  int weather = 2, tab = 0, page1 = 0, page2 = 0, sel = 2, drop = 1, stamp = 1, view_frame = 1, laps_index = 1;
  float volume = 0.7f, detail = 0.5f, speed = 187.4f, gear = 4.0f, zero = 0.0f;
  char name[24] = "Kim Varga";
  char notes[3 * 24] = "Soft front springs, a little more wing at the back for the long bend.";
  ControlBinding steer{2, 0};
  UIScroll scroll{0, 0, 0};
  ListBox list(16, 32);
  for (const char* n : {"Dundas", "Hell", "Ridge", "Harbour", "Valley", "Coast", "Forest", "Airfield", "Desert"})
    list.Add(n);
  char laps[40];
  UIMultiString(laps, sizeof laps, "Sprint: 3 laps", "Short: 5 laps", "Full: 12 laps", nullptr);
  UIItem items[] = {
      // Buttons in every button style, a pressed one and a hovered one among them.
      UIItem(ITEM_BUTTON, 1, 24, 70, 0, 0, "Dialog", 0, nullptr, 0),
      UIItem(ITEM_BUTTON, 2, 126, 70, 0, 0, "Hovered", 0, nullptr, 0),
      UIItem(ITEM_BUTTON, 3, 24, 100, 0, 0, "Style one", 0, nullptr, 1),
      UIItem(ITEM_BUTTON, 4, 126, 100, 0, 0, "Pressed", 0, nullptr, 1),
      UIItem(ITEM_BUTTON, 5, 24, 134, 0, 0, "Menu button", 0, nullptr, 2),
      UIItem(ITEM_BUTTON, 6, 24, 178, 0, 0, "Light button", 0, nullptr, 3),
      UIItem(ITEM_BUTTON, 7, 24, 216, 0, 0, "Replay", 0, nullptr, 4),
      UIItem(ITEM_BUTTON, 8, 126, 216, 0, 0, "Play", 0, nullptr, 4),
      UIItem(ITEM_BUTTON, 9, 134, 258, 0, 0, "Big button", 0, nullptr, 5),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 24, 420, 0, 0, "Back", 0, nullptr, 6),
      // Check boxes and radio buttons.
      UIItem(ITEM_CHECK_BOX, 0, 24, 300, 0, 0, "Damage", 0, &damage, 7),
      UIItem(ITEM_CHECK_BOX, 0, 24, 322, 0, 0, "Ghost car", 0, &ghost, 7),
      UIItem(ITEM_RADIO, 0, 130, 300, 0, 0, "Dry", 1, &weather, 8),
      UIItem(ITEM_RADIO, 0, 130, 322, 0, 0, "Rain", 2, &weather, 8),
      UIItem(ITEM_RADIO, 0, 130, 344, 0, 0, "Fog", 3, &weather, 8),
      UIItem(ITEM_MULTI_TEXT, 0, 24, 372, 0, 0, laps, 0, &laps_index, 12),
      // Number displays and a number field.
      UIItem(ITEM_LABEL, 0, 250, 70, 0, 0, "Speed", 0, nullptr, 12),
      UIItem(ITEM_FLOAT, 0, 476, 70, 0, 0, "%.1f km/h", 0, &speed, 13, 1.0f, 0.0f),
      UIItem(ITEM_INT, 0, 352, 84, 0, 0, "%d", 0, &gear, 21, 1.0f, 0.0f),
      UIItem(ITEM_INT, 0, 402, 84, 0, 0, "%d", 0, &zero, 22, 1.0f, 0.0f),
      // Sliders and a stepped value with its own arrows.
      UIItem(ITEM_LABEL, 0, 250, 114, 0, 0, "Volume", 0, nullptr, 12),
      UIItem(ITEM_SLIDER, 0, 345, 110, 100, 8, nullptr, 11, &volume, 0, 0.0f, 1.0f),
      UIItem(ITEM_LABEL, 0, 250, 142, 0, 0, "Detail", 0, nullptr, 12),
      UIItem(ITEM_SLIDER, 0, 345, 138, 100, 8, nullptr, -5, &detail, 0, 0.0f, 1.0f),
      // Text entries: one row on its field, three rows, a binding.
      UIItem(ITEM_LABEL, 0, 250, 169, 0, 0, "Name", 0, nullptr, 12),
      UIItem(ITEM_TEXT_ENTRY, 0, 326, 166, 150, 16, 1, (int)sizeof name, name, 9),
      UIItem(ITEM_TEXT_ENTRY, 0, 250, 196, 226, 48, 3, 24, notes, 9),
      UIItem(ITEM_LABEL, 0, 250, 259, 0, 0, "Steering", 0, nullptr, 12),
      UIItem(ITEM_CONTROL_ENTRY, 0, 326, 256, 150, 16, "Move the stick", 0, &steer, 9),
      // Tabs over two pages: a list with its scroll bar, and the stamp widgets.
      UIItem(ITEM_BOX, 0, 248, 312, 230, 1, nullptr, GX_DARKGRAY),
      UIItem(ITEM_BOX, 0, 250, 318, 200, 104, nullptr, UI_NEARBLACK),
      UIItem(ITEM_LIST, 0, 250, 318, 200, 104, &scroll, 0, &list, 0, 0.0f, 0.0f, &sel),
      UIItem(ITEM_VSCROLL, 0, 458, 316, 10, 110, nullptr, 0, &scroll),
      UIItem(ITEM_DROP_LIST, 0, 250, 436, 12, 6, nullptr, 0, &list, 0, 0.0f, 0.0f, &drop),
      // The car in its viewport.
      UIItem(ITEM_LABEL, 0, 496, 64, 0, 0, "Car", 0, nullptr, 12),
      UIItem(ITEM_CONTROL, 0, 494, 78, 130, 120, nullptr, 0, &panel),
      UIItem(ITEM_STAMP_VIEW, 0, 494, 214, 0, 0, "check.stp", 0, &view_frame),
      UIItem(ITEM_STAMP_RADIO, 0, 520, 214, 0, 0, "radio.stp", 1, &stamp),
      UIItem(ITEM_STAMP_RADIO, 0, 540, 214, 0, 0, "radio.stp", 2, &stamp),
      UIItem(ITEM_STAMP_BUTTON, 10, 570, 214, 0, 0, "rscroll.stp"),
      UIItem(),
  };
  // The groups of the tab pages: the list page, then an empty second page.
  std::vector<UIItem> all;
  for (UIItem* it = items; it->type != ITEM_END; ++it) {
    if (it->type == ITEM_BOX && it->h > 1) all.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &page1));
    all.push_back(*it);
    if (it->type == ITEM_VSCROLL) {
      all.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &page1));
      all.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &page2));
      all.push_back(UIItem(ITEM_LABEL, 0, 260, 346, 0, 0, "(second page)", 0, nullptr, 15));
      all.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &page2));
      // The tabs come after the groups they show.
      all.push_back(UIItem(ITEM_RADIO, 0, 250, 300, -1, 0, "Tracks", &page1, &tab, 8));
      all.push_back(UIItem(ITEM_RADIO, 0, 340, 300, -1, 0, "Stamps", &page2, &tab, 8));
    }
  }
  all.push_back(UIItem());
  WidgetWindow* ww = UINewWindow("main_t.stp", 0, 0, 640, 480, UI_3D_AFTER);
  UIAddWidget(ww, new Label(24, 8, "Toolkit gallery", 16));
  UIBuildItems(ww, all.data());
  tab = page1;
  auto button = [&](const char* text) -> Widget* {
    for (int i = 0; i < ww->num_widgets; ++i)
      if (auto* b = dynamic_cast<Button*>(ww->widgets[i]))
        if (strcmp(b->text, text) == 0) return b;
    return nullptr;
  };
  Widget* hovered = button("Hovered");
  Widget* pressed = button("Pressed");
  ASSERT_TRUE(hovered && pressed);
  std::vector<std::string> shots;
  std::map<std::string, View> views;
  auto centre = [](Widget* w, int* x, int* y) {
    *x = (w->x1 + w->x2) / 2;
    *y = (w->y1 + w->y2) / 2;
  };
  int hx, hy, px, py;
  centre(hovered, &hx, &hy);
  centre(pressed, &px, &py);
  on_frame = [&](int f) {
    panel.angle += 0.05f;
    if (f == 1) {
      MoveTo(px, py);
      Press(px, py);
    }
    if (f == 3) MoveTo(px + 2, py);  // held on it: drawn pressed
    CaptureAt(f, 4, "widgets");
    if (f == 6) views["widgets"] = Look();
    if (f == 5) {
      MousePostEvent(MOUSE_MOVE, 600, 470, MOUSE_BUTTON_LEFT);  // off the button before letting go
      MousePostEvent(MOUSE_LEFT_UP, 600, 470, 0);
      MoveTo(hx, hy);
    }
    CaptureAt(f, 8, "hover");
    if (f == 10) views["hover"] = Look();
    if (f == 11) {
      UIEndLoop(0);
      shots.push_back("widgets");
    }
  };
  Run(ww);
  UIDeleteWindow(ww);
  // The dialogs over the screen: each captured in its third frame, then closed.
  struct DialogShot {
    const char* name;
    std::function<void()> run;
  };
  char text[32] = "Lap record";
  char path[260] = "";
  std::vector<DialogShot> dialogs = {
      {"yesno", [] { UIYesNoDialog("Quit the race?", "Your lap times so far are kept.", nullptr); }},
      {"message",
       [] {
         UIWrappedMessageDialog("Replay saved",
                                "The replay of this race was saved as \"Sunday\" in the folder of your replays.");
       }},
      {"text", [&] { UITextDialog("Save the setup", "Name of the setup", text, sizeof text); }},
      {"load",
       [&] { UILoadDialog("Load a replay", "Choose a replay to watch", "*.rpl", path, sizeof path, "replay\\"); }},
      {"save", [&] { UISaveDialog("Save the replay", "Type a name for it", "*.rpl", path, sizeof path, "replay\\"); }},
  };
  for (const DialogShot& d : dialogs) {
    // The screen stays below: a dialog runs over the window that exists.
    WidgetWindow* below = UINewWindow("main_t.stp", 0, 0, 640, 480, UI_3D_NONE);
    UIAddWidget(below, new Label(24, 8, "Toolkit gallery", 16));
    UIBuildItems(below, all.data());
    below->HideGroup((uint32_t)page2);  // as the tabs show it
    std::string name = d.name;
    on_frame = [&](int f) {
      if (name == "load" && f == 0) Click(160 + 60, 115 + 66 + 2 + 3 * 17 + 8);
      if (name == "save" && f == 0) {
        Type("../up");
        Char(UI_KEY_ENTER);  // refused: the dialog says why
      }
      if (name == "yesno" && f == 0) MoveTo(160 + 40, 140 + 160);
      CaptureAt(f, 8, d.name);
      if (f == 10) views[name] = Look();
      if (f == 11) UIEndLoop(UI_RESULT_BACK);
    };
    RunDialog([&] {
      d.run();
      return 0;
    });
    UIDeleteWindow(below);
    shots.push_back(d.name);
  }
  mrModelDestroy(car);
  for (const std::string& s : {std::string("widgets"), std::string("hover"), std::string("yesno"),
                               std::string("message"), std::string("text"), std::string("load"), std::string("save")}) {
    std::string png = ztest::ReadFile(Shot(s.c_str()));
    EXPECT_GT(png.size(), 1000u) << s;
    EXPECT_EQ(png.substr(1, 3), "PNG") << s;
  }
  // What each view must show, every text drawn whole on the screen.
  const std::vector<std::string> screen = {"Toolkit gallery",
                                           "Dialog",
                                           "Hovered",
                                           "Style one",
                                           "Pressed",
                                           "Menu button",
                                           "Light button",
                                           "Replay",
                                           "Play",
                                           "Big button",
                                           "Back",
                                           "Damage",
                                           "Ghost car",
                                           "Dry",
                                           "Rain",
                                           "Fog",
                                           "Short: 5 laps",
                                           "Speed",
                                           "187.4 km/h",
                                           "4",
                                           "0",
                                           "Volume",
                                           "Detail",
                                           "Name",
                                           "Kim Varga",
                                           "Soft front springs, a little more wing ",
                                           "at the back for the long bend.",
                                           "Steering",
                                           "Joystick X",
                                           "Tracks",
                                           "Stamps",
                                           "Dundas",
                                           "Hell",
                                           "Ridge",
                                           "Harbour",
                                           "Valley",
                                           "Coast",
                                           "Car"};
  const std::vector<std::string> replays = {"Dundas sprint", "Hell quarter", "Night race", "Qualifying",
                                            "Rain",          "Restart",      "Sunday"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::map<std::string, std::vector<std::string>> want = {
      {"widgets", screen},
      {"hover", screen},
      {"yesno", {"Quit the race?", "Your lap times so far are kept.", "Yes", "No"}},
      {"message",
       {"Replay saved", "The replay of this race was saved as \"Sunday\" in the folder of your replays.", "OK"}},
      {"text", {"Save the setup", "Name of the setup", "Lap record", "OK", "Cancel"}},
      {"load", with({"Load a replay", "Choose a replay to watch", "OK", "Cancel"}, replays)},
      {"save",
       with({"Save the replay", "Type a name for it", "../up", "Just a name, please: no folders.", "OK", "Cancel"},
            replays)},
  };
  for (const auto& [name, texts] : want) {
    ASSERT_TRUE(views.count(name)) << name;
    ExpectShows(name, views[name], texts);
  }
  // The tabs show the first page only.
  EXPECT_FALSE(views["widgets"].texts.count("(second page)"));
}

}  // namespace
}  // namespace uitest
