// garagebuild <out folder>
//
// Makes the pictures of the garage and the options screens: page panels,
// graph backgrounds, the wheel and car drawings, the gear selector, the
// controller picture with its ball, and the default-set buttons.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/stamp.h"
#include "graphics/stamp_local.h"

namespace {

// Palette: 0 transparent stand-in (never written), 1 black, 2 panel dark,
// 3 panel mid, 4 frame light, 5 white, 6 grid, 7 red, 8 yellow, 9 blue,
// 10 green, 11 tyre grey.
void Palette(StampWriter* w) {
  const int rgb[][3] = {{0, 0, 0},    {0, 0, 0},     {16, 22, 40},   {34, 44, 70},   {120, 140, 180}, {240, 240, 240},
                        {40, 56, 88}, {210, 40, 30}, {240, 210, 40}, {50, 110, 230}, {60, 200, 80},   {70, 70, 76}};
  // The count must match the rows of the table above; a new colour needs both changed.
  for (int i = 0; i < 12; i++) w->SetColor(i, rgb[i][0], rgb[i][1], rgb[i][2]);
}

// A picture of palette indices, stored row by row from the top, with -1 for a pixel left
// transparent.
struct Pic {
  int w, h;
  std::vector<int> px;
  Pic(int aw, int ah, int fill) : w(aw), h(ah), px((size_t)aw * ah, fill) {}
  // Drops points outside the picture. The shapes below draw through it, so they may run over the
  // edges without harm.
  void Set(int x, int y, int c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[(size_t)y * w + x] = c;
  }
  // x2 and y2 are exclusive, so fills that share a coordinate meet without overlapping, and an
  // empty or reversed range draws nothing.
  void Fill(int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y < y2; y++)
      for (int x = x1; x < x2; x++) Set(x, y, c);
  }
  // Takes the same exclusive corners as Fill, which is why the far sides are drawn at x2 - 1 and
  // y2 - 1: Frame(0, 0, w, h) lands on the outermost pixels.
  void Frame(int x1, int y1, int x2, int y2, int c) {
    for (int x = x1; x < x2; x++) Set(x, y1, c), Set(x, y2 - 1, c);
    for (int y = y1; y < y2; y++) Set(x1, y, c), Set(x2 - 1, y, c);
  }
  // Both ends are included. Stepping once per pixel of the longer side leaves no gaps: (0, 0) to
  // (4, 2) takes 4 steps and sets 5 points. Equal ends give n = 0, where t stays 0 and a single
  // point is set.
  void Line(int x1, int y1, int x2, int y2, int c) {
    int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int i = 0; i <= n; i++) {
      float t = n ? (float)i / (float)n : 0.0f;
      Set((int)lroundf((float)x1 + t * (float)(x2 - x1)), (int)lroundf((float)y1 + t * (float)(y2 - y1)), c);
    }
  }
  // Spans 2 * r + 1 pixels, so radius 4 needs a 9 by 9 picture to show whole.
  void Disc(int cx, int cy, int r, int c) {
    for (int y = -r; y <= r; y++)
      for (int x = -r; x <= r; x++)
        if (x * x + y * y <= r * r) Set(cx + x, cy + y, c);
  }
  // Sets one point per degree. That closes the circle while its circumference stays below 360
  // pixels, up to a radius of about 57; a larger one would show gaps.
  void Ring(int cx, int cy, int r, int c) {
    for (int a = 0; a < 360; a++) {
      float t = (float)a * 0.017453292f;
      Set(cx + (int)lroundf((float)r * cosf(t)), cy + (int)lroundf((float)r * sinf(t)), c);
    }
  }
};

// The stamp takes its size from the first frame, so the list must not be empty and its frames must
// share one size. A failed write ends the program.
void Save(const std::string& path, const std::vector<Pic>& frames) {
  StampWriter w;
  Palette(&w);
  w.width = frames[0].w;
  w.height = frames[0].h;
  for (const Pic& p : frames) w.frames.push_back(p.px);
  std::vector<uint8_t> bytes = w.File();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "garagebuild: cannot write %s\n", path.c_str());
    exit(1);
  }
}

Pic Panel(int w, int h) {
  Pic p(w, h, 2);
  p.Frame(0, 0, w, h, 4);
  return p;
}

Pic Graph() {
  Pic p = Panel(191, 189);
  // The grid starts at 2 to keep clear of the frame and stops at row 160, above the strip filled
  // from row 162.
  for (int x = 20; x < 191; x += 20) p.Line(x, 2, x, 160, 6);
  for (int y = 20; y < 160; y += 20) p.Line(2, y, 188, y, 6);
  p.Fill(2, 162, 189, 187, 3);
  return p;
}

// A car seen from the side, wheels at the bottom.
Pic SideCar(int w, int h) {
  // Parts scale with the picture in whole-number division: at 150 by 60 the body covers columns 15
  // to 137 and rows 20 to 44. Later parts cover earlier ones, so the window follows the roof and
  // the wheels come last.
  Pic p(w, h, -1);
  p.Fill(w / 10, h / 3, w - w / 12, h * 3 / 4, 7);
  p.Fill(w / 3, h / 8, w * 2 / 3, h / 3, 7);
  p.Fill(w * 3 / 8, h / 6, w * 5 / 8, h / 3, 9);
  p.Disc(w / 4, h * 3 / 4, h / 5, 11);
  p.Disc(w * 3 / 4, h * 3 / 4, h / 5, 11);
  return p;
}

// Two wheels seen from above or behind.
Pic Wheels(bool from_above) {
  Pic p(186, 120, -1);
  for (int cx : {47, 145}) {
    int hw = from_above ? 9 : 7, hh = from_above ? 22 : 26;
    // The outlines are centred on row 80, the row of the axle drawn below.
    p.Frame(cx - hw, 50 - hh + 30, cx + hw, 50 + hh + 30, 11);
  }
  p.Line(56, 80, 136, 80, 3);
  return p;
}

Pic Spring() {
  Pic p(180, 150, -1);
  // Each turn starts where the last one ended: turn 0 stops at row 31, and turn 1 begins at 20 +
  // 11. The tenth ends at row 130, just above the lower plate.
  for (int i = 0; i < 10; i++)
    p.Line(70, 20 + 11 * i, 110, 25 + 11 * i, 8), p.Line(110, 25 + 11 * i, 70, 31 + 11 * i, 8);
  p.Fill(60, 10, 120, 18, 4);
  p.Fill(60, 132, 120, 140, 4);
  return p;
}

Pic Damper() {
  Pic p(40, 30, -1);
  p.Fill(15, 2, 25, 18, 4);
  p.Fill(18, 18, 22, 28, 5);
  return p;
}

std::vector<Pic> Gears() {
  std::vector<Pic> frames;
  // One frame per selection, differing only in which disc is yellow. Values 0 to 5 pick a disc on
  // the gate and 6 the single one on the right.
  for (int sel = 0; sel < 7; sel++) {
    Pic p(160, 150, -1);
    for (int g = 0; g < 6; g++) {
      // Pairs share a column, even numbers on top: g = 3 lands at column 66, row 118.
      int cx = 24 + 42 * (g / 2), cy = g % 2 ? 118 : 30;
      p.Disc(cx, cy, 10, g == sel ? 8 : 3);
      p.Line(cx, cy, cx, 74, 4);
    }
    p.Line(24, 74, 108, 74, 4);
    p.Disc(140, 74, 9, sel == 6 ? 8 : 3);
    frames.push_back(p);
  }
  return frames;
}

Pic Controller() {
  Pic p(170, 133, -1);
  // Two rings one pixel apart make a thicker rim.
  p.Ring(95, 66, 45, 4);
  p.Ring(95, 66, 44, 4);
  p.Fill(90, 66, 100, 108, 3);
  return p;
}

Pic Icon(int kind) {
  Pic p(45, 40, 3);
  p.Frame(0, 0, 45, 40, 4);
  // A kind other than 0, 1 or 2 leaves just the framed tile.
  if (kind == 0)
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 4; c++) p.Fill(5 + 9 * c, 8 + 9 * r, 12 + 9 * c, 15 + 9 * r, 5);
  if (kind == 1) p.Fill(19, 8, 26, 30, 5), p.Disc(22, 9, 5, 7), p.Fill(8, 30, 37, 35, 5);
  if (kind == 2) p.Ring(22, 20, 14, 5), p.Ring(22, 20, 13, 5), p.Line(8, 20, 36, 20, 5);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: garagebuild <out folder>\n");
    return 1;
  }
  std::string out = argv[1];
  // Wraps a single picture as a one-frame stamp.
  auto one = [&](const char* name, const Pic& p) { Save(out + "/" + name, {p}); };
  Pic balance = Panel(191, 54);
  one("gbalance.stp", balance);
  Pic ticks(116, 2, -1);
  // Gives four ticks, at columns 0, 29, 58 and 87.
  for (int x = 0; x < 116; x += 29) ticks.Fill(x, 0, x + 1, 2, 4);
  one("gbalicon.stp", ticks);
  one("ggraph.stp", Graph());
  one("gshocks.stp", Damper());
  one("gsprings.stp", Spring());
  one("gcamicon.stp", Wheels(false));
  one("gcamicor.stp", Wheels(false));
  one("gtoeicon.stp", Wheels(true));
  one("gtoeicor.stp", Wheels(true));
  one("gsidecar.stp", SideCar(150, 60));
  // Drawn below the rows it shares the left side with.
  Pic car = SideCar(150, 70), low(150, 110, -1);
  // Moves the 70-row car down by 40 so that it ends exactly at the bottom of the 110-row picture.
  // Its transparent pixels are copied as -1 and stay transparent.
  for (int y = 0; y < car.h; y++)
    for (int x = 0; x < car.w; x++) low.Set(x, y + 40, car.px[(size_t)y * car.w + x]);
  one("gpshocks.stp", low);
  Save(out + "/ggears.stp", Gears());
  one("gtorque.stp", Panel(191, 75));
  one("gaericon.stp", SideCar(171, 80));
  Pic ball(9, 9, -1);
  ball.Disc(4, 4, 4, 8);
  one("ball.stp", ball);
  one("control.stp", Controller());
  one("ctl_kb.stp", Icon(0));
  one("ctl_joy.stp", Icon(1));
  one("ctl_whl.stp", Icon(2));
  printf("garagebuild: 20 stamps\n");
  return 0;
}
