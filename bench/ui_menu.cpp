// Frames per second of the toolkit's modal loop on the software page and
// flip path, on one core: a full-screen menu of 100 widgets (idle, and with
// a tenth of its values changing every frame), and a dialog over that screen.
// The frame is the loop's own (input, polling, repaint of the dirty widgets,
// every window's page copied to the screen, the 3D pass of a dialog, the
// cursor, the flip). Argument 0: the flip presents nowhere; 1: it presents
// through SDL (its dummy video driver unless SDL_VIDEODRIVER says otherwise).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_kernel.h"
#include "graphics/gx.h"
#include "graphics/mr.h"
#include "platform/video.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/key.h"
#include "useful/lang.h"
#include "useful/mouse.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/scan.h"

namespace {

struct Toolkit {
  Toolkit() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    std::string dir = BenchKernelUp(64u << 20, true).dir;
    std::string data = BenchDataDir();
    for (const char* f : {"common.res", "ui.res", "English.lng"})
      if (symlink((data + "/" + f).c_str(), f) != 0) fprintf(stderr, "bench: no %s in %s\n", f, data.c_str());
    FILE* o = fopen("options.def", "wb");
    fputs("version 1\r\n[GLOBAL]\r\nlanguage English\r\n", o);
    fclose(o);
    ResourceBegin(".", ".");
    ResourceSetLoad("common.res");
    ResourceSetLoad("ui.res");
    OptBegin();
    LangBegin();
    KeyBegin();
    ScanBegin();
    MouseBegin();
    VideoSettings s;
    s.headless = true;
    VideoSetSettings(s);
    gxBegin();
    mrBegin();
    gxSetMode(VIDEO_640x480x16);
    UIBegin();
  }
};

Toolkit& Up() {
  static Toolkit t;
  return t;
}

// The menu's values: a tenth of them change each frame when asked to.
struct MenuValues {
  float numbers[40] = {};
  float sliders[20] = {};
  bool checks[20] = {};
  char names[20][16] = {};
};

// 100 widgets over the whole screen: 10 buttons, 40 number displays, 20
// check boxes and 10 sliders (a slider and its two arrows are three).
WidgetWindow* MakeMenu(MenuValues* v) {
  WidgetWindow* ww = UINewWindow("main_t.stp", 0, 0, 640, 480, UI_3D_NONE);
  int n = 0;
  for (int i = 0; i < 10; ++i, ++n)
    UIAddWidget(ww, new Button(i, 10 + (i % 4) * 100, 60 + (i / 4) * 28, "Button", nullptr, 0, false, false));
  for (int i = 0; i < 40; ++i, ++n)
    UIAddWidget(ww, new FloatDisplay(420 + (i % 4) * 55, 60 + (i / 4) * 18, &v->numbers[i], 1.0f, 0.0f, "%.1f", 9));
  for (int i = 0; i < 20; ++i, ++n)
    UIAddWidget(ww, new CheckBox(10 + (i % 4) * 100, 220 + (i / 4) * 20, "Check", &v->checks[i], 7));
  UIItem sliders[11];
  for (int i = 0; i < 10; ++i)
    sliders[i] = UIItem(ITEM_SLIDER, 0, 60 + (i % 2) * 300, 330 + (i / 2) * 28, 100, 8, nullptr, 11, &v->sliders[i], 0,
                        0.0f, 1.0f);
  sliders[10] = UIItem();
  UIBuildItems(ww, sliders);
  n += 30;
  if (n != 100 || ww->num_widgets != 100) fprintf(stderr, "bench: the menu holds %d widgets\n", ww->num_widgets);
  return ww;
}

// Runs frames of the window as the modal loop does, with the window current.
void RunFrames(benchmark::State& state, WidgetWindow* current, MenuValues* changing) {
  VideoGetSettings().headless = state.range(0) == 0;
  ui_state.current = current;
  current->OpenAll();
  long before = current->draws;
  int k = 0;
  for (auto _ : state) {
    if (changing) {
      for (int i = 0; i < 4; ++i) changing->numbers[(k * 4 + i) % 40] += 1.0f;
      for (int i = 0; i < 2; ++i) changing->checks[(k * 2 + i) % 20] ^= 1;
      changing->sliders[k % 10] = (float)((k / 10) % 11) / 10.0f;
      ++k;
    }
    UIFrame();
  }
  state.SetItemsProcessed((int64_t)state.iterations());
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["widgets_drawn_per_frame"] =
      (double)(current->draws - before) / (double)(state.iterations() ? state.iterations() : 1);
  current->CloseAll();
  ui_state.current = nullptr;
}

void BM_MenuIdle(benchmark::State& state) {
  Up();
  MenuValues v;
  WidgetWindow* ww = MakeMenu(&v);
  RunFrames(state, ww, nullptr);
  UIDeleteWindow(ww);
}
BENCHMARK(BM_MenuIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MenuChanging(benchmark::State& state) {
  Up();
  MenuValues v;
  WidgetWindow* ww = MakeMenu(&v);
  RunFrames(state, ww, &v);
  UIDeleteWindow(ww);
}
BENCHMARK(BM_MenuChanging)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The yes/no dialog's look over the menu, its 3D pass on (as every standard
// dialog has it).
void BM_DialogOverScreen(benchmark::State& state) {
  Up();
  MenuValues v;
  WidgetWindow* screen = MakeMenu(&v);
  WidgetWindow* dialog = UINewWindow("dialog1.stp", 160, 140, 320, 200, UI_3D_AFTER);
  UIItem items[] = {UIItem(ITEM_LABEL, 0, 9, 3, 0, 0, "Quit the race?", 0, nullptr, 12),
                    UIItem(ITEM_LABEL, 0, 160, 40, 0, 0, "Your lap times are kept.", 0, nullptr, 14),
                    UIItem(ITEM_BUTTON, UI_RESULT_OK, 9, 153, 0, 0, "Yes", 0, nullptr, 0),
                    UIItem(ITEM_BUTTON, UI_RESULT_NO, 215, 153, 0, 0, "No", 0, nullptr, 0), UIItem()};
  UIBuildItems(dialog, items);
  RunFrames(state, dialog, nullptr);
  UIDeleteWindow(dialog);
  UIDeleteWindow(screen);
}
BENCHMARK(BM_DialogOverScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
