// Textures of a track set, painted here: road and markings, kerbs, run-off,
// walls, trees, buildings, crowds, water, braking boards and the sky, in the
// colours of the track's theme.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trackbuild {

// A theme's colours and the shapes on its horizon.
struct Theme {
  std::string name;
  int grass[3], terrain[3], foliage[3], sky_top[3], sky_horizon[3], far_land[3];
  enum Horizon { Hills, Mountains, Trees, City, Sea, Mesas, Flat } horizon = Hills;
  float hill_height = 8;   // landscape relief, metres
  float tree_density = 1;  // scale of the described tree counts
  bool city = false;
};
Theme ThemeByName(const std::string& name);

struct TrackTexture {
  std::string name;              // resource name, e.g. "t_road.tex"
  std::vector<uint8_t> payload;  // 'TEX ' payload
};

// Everything but the sky. `road_width` shapes the starting grid's boxes.
std::vector<TrackTexture> TrackTextures(const Theme& theme, float road_width);
// "sky1.tex" .. "sky4.tex": a panorama in four panels; the horizon lies
// `horizon` of the way down (0 top, 1 bottom).
std::vector<TrackTexture> SkyTextures(const Theme& theme, float horizon, uint32_t seed);

// Texture names the scenery uses.
namespace tex {
constexpr const char* kRoad = "t_road.tex";
constexpr const char* kGrid = "t_grid.tex";
constexpr const char* kStart = "t_start.tex";
constexpr const char* kKerb = "t_kerb.tex";
constexpr const char* kGrass = "t_grass.tex";
constexpr const char* kGravel = "t_gravel.tex";
constexpr const char* kSand = "t_sand.tex";
constexpr const char* kPave = "t_pave.tex";
constexpr const char* kApron = "t_apron.tex";
constexpr const char* kTerrain = "t_ground.tex";
constexpr const char* kArmco = "t_armco.tex";
constexpr const char* kTyres = "t_tyres.tex";
constexpr const char* kWall = "t_wall.tex";
constexpr const char* kAds = "t_ads.tex";
constexpr const char* kFence = "t_fence.tex";
constexpr const char* kTree1 = "t_tree1.tex";
constexpr const char* kTree2 = "t_tree2.tex";
constexpr const char* kBush = "t_bush.tex";
constexpr const char* kBuild1 = "t_build1.tex";
constexpr const char* kBuild2 = "t_build2.tex";
constexpr const char* kBuild3 = "t_build3.tex";
constexpr const char* kRoof = "t_roof.tex";
constexpr const char* kCrowd = "t_crowd.tex";
constexpr const char* kPits = "t_pits.tex";
constexpr const char* kWater = "t_water.tex";
constexpr const char* kBoard = "t_board.tex";
}  // namespace tex

// Where the braking board texture keeps its three numbers (v ranges) and
// the pole's stripes (u range).
constexpr float kBoardV[3][2] = {{0.0f, 0.25f}, {0.25f, 0.5f}, {0.5f, 0.75f}};  // 150, 100, 50
constexpr float kPoleU[2] = {0.0f, 0.25f};                                      // in the lowest quarter (v 0.75 .. 1)

}  // namespace trackbuild
