// carbuild <description.txt> <out.car> [<sound folder>]: builds a car set from its text
// description (see physics/carfiletext.h): the car file "<car>.cf", the tyres
// "<car>f.tir" and "<car>r.tir", the default setup "<car>.ccs", the upgrade
// set "<car>.ugs", the five body models "<car>0.mod" .. "<car>4.mod" and
// the cockpit table "cockpit.tab" (row 0: "eye", then the eye point x y z),
// the level-of-detail table "<car>L.tab", the cockpit "<car>c.mod" and the
// steering wheel "<car>w.mod"
// and, from the sound folder, the idle sample "<car>i.sfx" and the engine
// description "<car>e.ens".
// carbuild --defaults <description.txt> <folder>: writes the payloads of the
// shared fall-backs "def_tire.tir" and "default.ccs" from that car.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "graphics/model.h"
#include "graphics/model_local.h"
#include "graphics/modelgen.h"
#include "physics/carfile.h"
#include "physics/carfile_local.h"
#include "physics/carfiletext.h"
#include "physics/tire.h"
#include "sound/engine.h"
#include "sound/engine_local.h"
#include "tools/modelbuild/raceparts.h"
#include "useful/resource.h"
#include "useful/strtab.h"

namespace {

std::string Num(float v) {
  char b[32];
  snprintf(b, sizeof b, "%.6g", v);
  return b;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteBytes(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), (std::streamsize)n);
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  bool defaults = argc == 4 && std::string(argv[1]) == "--defaults";
  if (argc != 3 && argc != 4 && !defaults) {
    fprintf(stderr,
            "usage: carbuild <description.txt> <out.car> [<sound folder>] | carbuild --defaults <description.txt> "
            "<folder>\n");
    return 2;
  }
  const char* src = defaults ? argv[2] : argv[1];
  const char* dst = defaults ? argv[3] : argv[2];
  std::ifstream in(src, std::ios::binary);
  if (!in) {
    fprintf(stderr, "carbuild: can't read %s\n", src);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  CarDesc d;
  std::string err;
  if (!CarDescParse(ss.str(), &d, &err)) {
    fprintf(stderr, "carbuild: %s: %s\n", src, err.c_str());
    return 1;
  }
  if (defaults) {
    std::string dir = dst;
    TireDesc t = d.tire_front;
    snprintf(t.name, sizeof t.name, "def_tire");
    if (!WriteBytes(dir + "/def_tire.tir", &t, sizeof t) ||
        !WriteBytes(dir + "/default.ccs", &d.setup, CARSETUP_VALUES)) {
      fprintf(stderr, "carbuild: can't write into %s\n", dst);
      return 1;
    }
    return 0;
  }
  unsigned char cf[sizeof(CarFile)];
  CarFileToBytes(d.file, cf);
  std::vector<unsigned char> ugs = UpgradeSetWrite(d.upgrades);
  ResourceSetWriter w;
  const std::string n = d.name;
  bool ok = w.Add(n + ".cf", CARF_TYPE, CARFILE_VERSION, cf, sizeof cf, false, &err) &&
            w.Add(n + "f.tir", TIRE_TYPE, TIRE_VER, &d.tire_front, sizeof(TireDesc), false, &err) &&
            w.Add(n + "r.tir", TIRE_TYPE, TIRE_VER, &d.tire_rear, sizeof(TireDesc), false, &err) &&
            w.Add(n + ".ccs", CCS0_TYPE, CARSETUP_RES_VERSION, &d.setup, CARSETUP_VALUES, false, &err) &&
            w.Add(n + ".ugs", UPGS_TYPE, UPGRADE_SET_VERSION, ugs.data(), ugs.size(), false, &err);
  std::vector<uint8_t> cockpit;
  // Rows 1-3: where the steering wheel and the rev and speed needles sit;
  // rows 4-5: each needle's start and end angle (degrees) and full scale.
  const Point3D eye{d.eye[0], d.eye[1], d.eye[2]};
  const raceparts::CockpitLayout lay = raceparts::CockpitFor(eye);
  auto row = [](const char* name, const Point3D& p) {
    return std::vector<std::string>{name, Num(p.x), Num(p.y), Num(p.z)};
  };
  ok = ok &&
       StringTableBuild({{"eye", Num(d.eye[0]), Num(d.eye[1]), Num(d.eye[2])},
                         row("wheel", lay.wheel),
                         row("revs", lay.rev),
                         row("speed", lay.speed),
                         {"revscale", "-135", "135", Num(d.file.limit_rpm > 0 ? d.file.limit_rpm * 1.25f : 9000.0f)},
                         {"speedscale", "-135", "135", "90"}},
                        4, &cockpit, &err) &&
       w.Add("cockpit.tab", STRING_TABLE_TYPE, STRING_TABLE_VERSION, cockpit.data(), cockpit.size(), false, &err);
  // Levels of detail: distance (m), wheel detail ('x' none), flags.
  std::vector<uint8_t> lod;
  ok = ok &&
       StringTableBuild(
           {{"12", "0", "spec"}, {"30", "0", "spec"}, {"70", "1", ""}, {"150", "2", ""}, {"100000", "x", ""}}, 3, &lod,
           &err) &&
       w.Add(n + "L.tab", STRING_TABLE_TYPE, STRING_TABLE_VERSION, lod.data(), lod.size(), false, &err);
  // The spec table the car chooser shows: row 0 holds the name and the title.
  std::string title = n;
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = char(title[0] - 'a' + 'A');
  std::vector<uint8_t> spec;
  ok = ok && StringTableBuild({{n, title}}, 2, &spec, &err) &&
       w.Add(n + "1.tab", STRING_TABLE_TYPE, STRING_TABLE_VERSION, spec.data(), spec.size(), false, &err);
  // The engine description and idle sample, made by the sound builder.
  if (ok && argc == 4) {
    const std::string dir = argv[3];
    const struct {
      std::string name, file;
      uint32_t type;
    } sounds[] = {{n + "i.sfx", dir + "/" + n + "i.sfx", RES_TAG("SFX0")},
                  {n + "e.ens", dir + "/engine.ens", ENGINESFX_TYPE}};
    for (const auto& s : sounds) {
      // Single-resource files: the payload follows the header.
      std::vector<uint8_t> b;
      uint32_t type = 0, version = 0, size = 0;
      if (!ReadBytes(s.file, &b) || !ResSingleParse(b.data(), b.size(), &type, &version, &size, &err) ||
          type != s.type) {
        fprintf(stderr, "carbuild: %s is not a sound resource of its kind %s\n", s.file.c_str(), err.c_str());
        return 1;
      }
      ok = ok && w.Add(s.name, s.type, version, b.data() + RES_SINGLE_HEADER_SIZE, size, false, &err);
    }
  }
  std::vector<uint8_t> cm = raceparts::Cockpit(eye), sw = raceparts::SteeringWheel();
  ok = ok && w.Add(n + "c.mod", MINF_TYPE, MINF_VERSION, cm.data(), cm.size(), false, &err) &&
       w.Add(n + "w.mod", MINF_TYPE, MINF_VERSION, sw.data(), sw.size(), false, &err);
  for (int lod = 0; ok && lod < 5; lod++) {
    std::vector<uint8_t> m = modelGenPayload("car" + std::to_string(lod) + ".mod");
    if (m.empty()) continue;
    // Resident: a model keeps its data for as long as it lives, and the
    // discardable part of a set is unmapped during a race.
    ok = w.Add(n + std::to_string(lod) + ".mod", MINF_TYPE, MINF_VERSION, m.data(), m.size(), false, &err);
  }
  if (!ok) {
    fprintf(stderr, "carbuild: %s: %s\n", src, err.c_str());
    return 1;
  }
  std::vector<uint8_t> img = w.Build();
  if (!WriteBytes(dst, img.data(), img.size())) {
    fprintf(stderr, "carbuild: can't write %s\n", dst);
    return 1;
  }
  return 0;
}
