// stampbuild <data/stamps folder> <out folder>
//
// Makes the sample stamps: the mouse pointer from its picture in the data
// folder, and the menu backgrounds drawn here (night sky, a road running to
// the horizon with kerbs, a title band), and the UI toolkit's art (uiart.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "careerart.h"
#include "graphics/stamp.h"
#include "graphics/stamp_local.h"
#include "menuart.h"
#include "raceart.h"
#include "uiart.h"
#include "useful/textscan.h"

namespace {

// Fills an output folder with stamps and stops at the first error. main makes four stamps itself,
// namely the pointer parsed from a text picture, two painted backgrounds and the dialog panel,
// then calls the Write functions of the other art sources and adds up their counts. Errors found
// here end the program with status 1, so a failed run can leave earlier files behind.
[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "stampbuild: %s\n", why.c_str());
  exit(1);
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) Fail("cannot write " + path);
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }

// The first row sets the width: a shorter later row is filled up with transparent pixels and a
// longer one is cut. An empty picture has to be refused before rows[0] is read.
StampWriter Cursor(const std::string& src) {
  std::ifstream in(src);
  if (!in) Fail("cannot read " + src);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<std::string> rows;
  TextScan scan(text, TextComment::WholeLine);
  while (scan.NextLine()) rows.push_back(std::string(scan.text()));
  if (rows.empty()) Fail(src + ": no picture rows");
  StampWriter w;
  w.width = (int)rows[0].size();
  w.height = (int)rows.size();
  w.SetColor(1, 0, 0, 0);
  w.SetColor(2, 255, 255, 255);
  // -1 marks a transparent pixel, so any character other than X and o leaves a hole.
  std::vector<int> f((size_t)w.width * w.height, -1);
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width && x < (int)rows[y].size(); ++x)
      f[(size_t)y * w.width + x] = rows[y][x] == 'X' ? 1 : rows[y][x] == 'o' ? 2 : -1;
  w.frames.push_back(f);
  return w;
}

// Palette of the backgrounds: 0-95 sky, 96-159 asphalt, 160-175 grass,
// 176-191 kerb red, 192-207 kerb white, 208-223 horizon glow, 224-239 title
// band, 240-255 gold.
void BackgroundPalette(StampWriter* w) {
  // t reaches both 0 and 1, so the end entries get exactly the given colours. Each ramp runs from
  // dark to bright, and Background relies on that when it adds a scaled depth or height to a
  // ramp's first index.
  for (int i = 0; i < 96; ++i) {
    float t = (float)i / 95.0f;
    w->SetColor(i, (int)Mix(8, 40, t), (int)Mix(14, 52, t), (int)Mix(40, 96, t));
  }
  for (int i = 0; i < 64; ++i) {
    float t = (float)i / 63.0f;
    int v = (int)Mix(30, 92, t);
    w->SetColor(96 + i, v, v, v + 6);
  }
  for (int i = 0; i < 16; ++i) {
    float t = (float)i / 15.0f;
    w->SetColor(160 + i, (int)Mix(8, 30, t), (int)Mix(30, 80, t), (int)Mix(10, 28, t));
    w->SetColor(176 + i, (int)Mix(90, 210, t), (int)Mix(10, 30, t), (int)Mix(10, 30, t));
    w->SetColor(192 + i, (int)Mix(110, 235, t), (int)Mix(110, 235, t), (int)Mix(110, 235, t));
    w->SetColor(208 + i, (int)Mix(60, 250, t), (int)Mix(40, 150, t), (int)Mix(60, 70, t));
    w->SetColor(224 + i, (int)Mix(4, 24, t), (int)Mix(6, 30, t), (int)Mix(14, 60, t));
    w->SetColor(240 + i, (int)Mix(120, 255, t), (int)Mix(90, 210, t), (int)Mix(20, 60, t));
  }
}

StampWriter Background(int width, int height, bool title) {
  StampWriter w;
  w.width = width;
  w.height = height;
  BackgroundPalette(&w);
  std::vector<int> f((size_t)width * height);
  // For a height of 480 this is row 249.
  int horizon = height * 52 / 100;
  float cx = (float)width * 0.5f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int idx;
      if (y < horizon) {
        float t = (float)y / (float)horizon;
        // Squaring keeps the upper sky dark for longer: halfway down, the index is 23 rather than
        // 47.
        idx = (int)(t * t * 95.0f);
        // A glow over the horizon, strongest at the road's vanishing point.
        float d = std::fabs((float)x - cx) / (float)width;
        // The glow begins 40 rows above the horizon and fades sideways. At 640 x 480 the last sky
        // row has 0.975 in the centre, index 222, and about 0.175 at the left edge, index 210.
        float glow = (float)(y - (horizon - 40)) / 40.0f - d * 1.6f;
        if (glow > 0.0f) idx = 208 + (int)(std::fmin(glow, 1.0f) * 15.0f);
        // Stars.
        unsigned hsh = (unsigned)(x * 73856093u) ^ (unsigned)(y * 19349663u);
        if (y < horizon - 60 && (hsh % 997u) == 0) idx = 207;
      } else {
        // depth stays below 1, so adding depth * 63 or depth * 15 cannot run into the next ramp.
        float depth = (float)(y - horizon) / (float)(height - horizon);  // 0 far .. 1 near
        // Half the road's width, kerbs included: 6 pixels at the horizon and about 274 in the last
        // row of a 640 x 480 picture.
        float half = 6.0f + depth * (float)width * 0.42f;
        float off = std::fabs((float)x - cx);
        float kerb = 2.0f + depth * 22.0f;
        // Kerb blocks shrink with distance.
        int block = (int)(std::log(depth + 0.02f) * 9.0f) & 1;
        if (off < half - kerb) {
          idx = 96 + (int)(depth * 63.0f);
          // Centre line dashes.
          if (off < 1.0f + depth * 4.0f && ((int)(std::log(depth + 0.02f) * 14.0f) & 1))
            idx = 192 + (int)(depth * 15.0f);
        } else if (off < half) {
          idx = (block ? 176 : 192) + (int)(depth * 15.0f);
        } else {
          idx = 160 + (int)(depth * 15.0f);
        }
      }
      // This comes last because it replaces the sky already chosen. Rows 0 to 41 take 224 to 237,
      // and the two gold rows brighten from left to right, 240 to 254.
      if (title && y < 44) idx = y == 42 || y == 43 ? 240 + (x * 15) / width : 224 + y / 3;
      f[(size_t)y * width + x] = idx;
    }
  }
  w.frames.push_back(f);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage: stampbuild <data/stamps folder> <out folder>");
  std::string src = argv[1], out = argv[2];
  // The output folder must already exist, since fopen does not create one.
  Save(out + "/cursor.stp", Cursor(src + "/cursor.txt").File());
  Save(out + "/main.stp", Background(640, 480, false).File());
  Save(out + "/main_t.stp", Background(640, 480, true).File());
  Save(out + "/dialog1.stp", UiArtDialogPanel().File());
  int ui = UiArtWrite(out);
  // The track descriptions are looked for in a tracks folder beside the stamps folder.
  int menus = MenuArtWrite(out, src + "/../tracks");
  int race = RaceArtWrite(out) + ReplayArtWrite(out);
  int career = CareerArtWrite(out);
  printf("stampbuild: %d stamps\n", 4 + ui + menus + race + career);
  return 0;
}
