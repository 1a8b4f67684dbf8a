// trackbuild <description.txt> <out.trk>: builds a track set from its text
// description (see tools/trackgen/trackgen.h for its lines): the graphics tree, the
// ground and collision trees, the static object list, the object list, the
// TV cameras, the timing and racing lines, the textures, the sky and the map.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ai/iline.h"
#include "ai/ilinefile_local.h"
#include "graphics/tex.h"
#include "layout.h"
#include "lines.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/bsp_local.h"
#include "physics/staticlist.h"
#include "race/graf.h"
#include "race/trackload.h"
#include "scenery.h"
#include "texture.h"
#include "tools/trackgen/trackgen.h"
#include "useful/resource.h"
#include "useful/strtab.h"

namespace {

// Runs the builders in the order their results depend on each other, collects every payload in one
// ResourceSetWriter and writes the finished set at the very end. The parsed description feeds the
// generator, and both then feed the scenery, layout and lines. The builders report through a
// shared error string, and the first failure ends the program with the output path not yet
// touched.
constexpr uint32_t kStampType = RES_TAG("STMP");
constexpr uint32_t kStampVersion = 3;

// Binary mode hands the text to the parser with its line ends unchanged.
bool ReadText(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// The image goes to a side file in the same folder and then takes the target's name, so a failed
// open or a reported write error leaves an existing track set as it was.
bool WriteAtomic(const std::string& path, const std::vector<uint8_t>& image) {
  std::string tmp = path + ".tmp";
  {
    // The stream lives in its own block so that it is flushed and closed before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Returns the exit code, so main can print and leave in one statement.
int Fail(const std::string& what) {
  fprintf(stderr, "trackbuild: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trackbuild;
  if (argc != 3) {
    fprintf(stderr, "usage: trackbuild <description.txt> <out.trk>\n");
    return 2;
  }
  std::string text, err;
  if (!ReadText(argv[1], &text)) return Fail(std::string("can't read ") + argv[1]);
  TrackDesc desc;
  if (!TrackParse(text, &desc, &err)) return Fail(std::string(argv[1]) + ": " + err);
  TrackBuild build;
  // From here on the description and the build are only read; the later steps must agree on the
  // same sections and length.
  if (!TrackGenerate(desc, &build, &err)) return Fail(std::string(argv[1]) + ": " + err);
  Theme theme = ThemeByName(desc.theme);
  // The scenery takes its landscape from this object, so it has to exist before MakeScenery runs.
  Landscape land(desc, build, theme);
  std::vector<uint8_t> graf;
  SceneryStats st;
  if (!MakeScenery(desc, build, theme, land, &graf, &st, &err)) return Fail(std::string(argv[1]) + ": " + err);
  Layout layout;
  if (!MakeLayout(desc, build, &layout, &err)) return Fail(std::string(argv[1]) + ": " + err);

  ResourceSetWriter w;
  // A lambda cannot return from main, so a refused entry exits directly. Nothing has been written
  // by then, so there is nothing to clean up.
  auto add = [&](const std::string& name, uint32_t type, uint32_t version, const std::vector<uint8_t>& data,
                 bool discardable) {
    if (!w.Add(name, type, version, data.data(), data.size(), discardable, &err)) {
      fprintf(stderr, "trackbuild: %s: %s\n", name.c_str(), err.c_str());
      exit(1);
    }
  };
  // What is read while racing stays resident; the tree is copied out when
  // the track begins and the map is only shown by the menus.
  add("track.grf", GRAF_TYPE, GRAF_VERSION, graf, true);
  add("track.bpp", BPP_TYPE, BPP_VERSION, build.bpp, false);
  add("track.bsp", BSP_TYPE, BSP_VERSION, build.bsp, false);
  add("track.sol", SOBL_TYPE, STATIC_OBJECT_LIST_VER, build.sol, false);
  std::vector<std::vector<std::string>> obt;
  // Each object line becomes a row of one cell, hence the column count of 1 below; the commas and
  // blanks inside it stay part of the text.
  for (const std::string& row : layout.objects) obt.push_back({row});
  std::vector<uint8_t> table;
  if (!StringTableBuild(obt, 1, &table, &err)) return Fail("track.obt: " + err);
  add("track.obt", STRING_TABLE_TYPE, STRING_TABLE_VERSION, table, false);
  if (!StringTableBuild(layout.cameras, 7, &table, &err)) return Fail("camera.tab: " + err);
  add("camera.tab", STRING_TABLE_TYPE, STRING_TABLE_VERSION, table, false);
  // MakeLines refuses a track that is not closed, so a drag strip must skip it; its set simply has
  // no line entries.
  if (desc.closed) {
    TrackLines lines;
    if (!MakeLines(desc, build, &lines, &err)) return Fail(std::string(argv[1]) + ": " + err);
    add("track.ild", ILIN_TYPE, ILIN_VERSION, ILineFilePayload(lines.timing), false);
    add("default.ili", ILIN_TYPE, ILIN_VERSION, ILineFilePayload(lines.racing), false);
    add("rdefault.ili", ILIN_TYPE, ILIN_VERSION, ILineFilePayload(lines.reversed), false);
  }
  // One width serves all the track textures, taken from the last section.
  float width = build.sections.empty() ? 12.0f : build.sections.back().width;
  for (const TrackTexture& t : TrackTextures(theme, width)) add(t.name, TEX_TYPE, TEX_VERSION, t.payload, false);
  float bottom = TrackSkyBottomFor(desc.name.c_str());
  // The ratio grows with the sky's bottom: 0 gives 1.0 and 40 gives 1.25. It only makes sense for
  // a bottom below 200.
  for (const TrackTexture& t : SkyTextures(theme, 200.0f / (200.0f - bottom), 7))
    add(t.name, TEX_TYPE, TEX_VERSION, t.payload, false);
  add("trackmap.stp", kStampType, kStampVersion, layout.map_stamp, true);
  // Built once all entries are in; the image's size is also the byte count printed below.
  std::vector<uint8_t> image = w.Build();
  if (!WriteAtomic(argv[2], image)) return Fail(std::string("can't write ") + argv[2]);
  printf(
      "trackbuild: %s: %.0f m, %zu ground triangles, %zu static objects, %d wobbles, graphics %d nodes, %d models, "
      "%d facing, %d triangles; %zu bytes\n",
      desc.name.c_str(), build.length, build.ground.size(), build.statics.size(), (int)build.wobbles.size(), st.nodes,
      st.models, st.facing, st.triangles, image.size());
  return 0;
}
