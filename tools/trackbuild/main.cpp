// trackbuild <description.txt> <out.trk>: builds a track set from its text
// description (see physics/trackgen.h for the lines it takes).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "physics/bpp.h"
#include "physics/bsp.h"
#include "physics/staticlist.h"
#include "physics/trackgen.h"
#include "useful/resource.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: trackbuild <description.txt> <out.trk>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "trackbuild: can't read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  TrackDesc desc;
  std::string err;
  if (!TrackParse(ss.str(), &desc, &err)) {
    fprintf(stderr, "trackbuild: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  TrackBuild build;
  if (!TrackGenerate(desc, &build, &err)) {
    fprintf(stderr, "trackbuild: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  ResourceSetWriter w;
  if (!w.Add("track.bpp", BPP_TYPE, BPP_VERSION, build.bpp.data(), build.bpp.size(), false, &err) ||
      !w.Add("track.bsp", BSP_TYPE, BSP_VERSION, build.bsp.data(), build.bsp.size(), false, &err) ||
      !w.Add("track.sol", SOBL_TYPE, STATIC_OBJECT_LIST_VER, build.sol.data(), build.sol.size(), false, &err)) {
    fprintf(stderr, "trackbuild: %s\n", err.c_str());
    return 1;
  }
  std::vector<uint8_t> image = w.Build();
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
    if (!out) {
      fprintf(stderr, "trackbuild: can't write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    fprintf(stderr, "trackbuild: can't rename %s\n", tmp.c_str());
    return 1;
  }
  printf("trackbuild: %s: %zu ground triangles, %zu static objects\n", desc.name.c_str(), build.ground.size(),
         build.statics.size());
  return 0;
}
