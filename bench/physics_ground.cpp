// Ground queries on a generated circuit: the ground tree against a
// brute-force search over every triangle, per query.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/terrain.h"
#include "tools/trackgen/trackgen.h"

using namespace pv;

namespace {
// Times point and segment queries on the terrain beside a linear scan of the same triangles.
// Ground generates a closed track in memory, parses it into a tree and makes that tree the current
// one, since the terrain calls are not handed a tree. The three benchmarks walk the same 4096
// probes, drawn from a fixed seed, so their times can be compared.
inline Point3D P3(float x, float y, float z) { return mk(x, y, z); }
}  // namespace

namespace {

struct Ground {
  TrackBuild build;
  BppTree tree;
  std::vector<Point3D> probes;
  Ground() {
    const char* desc =
        "name bench\nclosed 1\nspacing 4\nwidth 14\nverge 6\n"
        "point 0 0\npoint 0 300\npoint 20 420\npoint 100 480\npoint 220 470\npoint 300 400\n"
        "point 320 300\npoint 300 200\npoint 330 120\npoint 300 40\npoint 220 -40\npoint 100 -80\npoint 20 -60\n";
    TrackDesc d;
    std::string err;
    TrackParse(desc, &d, &err);
    TrackGenerate(d, &build, &err);
    BppParse(build.bpp.data(), build.bpp.size(), &tree, &err);
    BppSetCurrent(&tree);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> off(-9, 9);
    for (int i = 0; i < 4096; i++) {
      // Moves a random centre point by up to 9 along x and z. The height stays 0 because the
      // benchmarks read only x and z of a probe.
      const Point3D& c = build.centre[rng() % build.centre.size()];
      probes.push_back(P3(c.x + off(rng), 0, c.z + off(rng)));
    }
  }
};

Ground& G() {
  static Ground g;
  return g;
}

void GroundTree(benchmark::State& state) {
  Ground& g = G();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index after 4096 probes, so it must change together with the probe count,
    // which has to stay a power of two.
    const Point3D& p = g.probes[i++ & 4095];
    Point3D out, n;
    int s;
    benchmark::DoNotOptimize(TerrainGetGround(p.x, p.z, &out, &n, &s));
  }
  state.counters["triangles"] = (double)g.tree.tris.size();
}
BENCHMARK(GroundTree);

void SegmentCrossing(benchmark::State& state) {
  Ground& g = G();
  size_t i = 0;
  for (auto _ : state) {
    const Point3D& p = g.probes[i++ & 4095];
    Point3D a = P3(p.x, 10, p.z), b = P3(p.x + 0.3f, -5, p.z), hit, n;
    benchmark::DoNotOptimize(TerrainIntersect(&a, &b, &hit, &n));
  }
}
BENCHMARK(SegmentCrossing);

void BruteForce(benchmark::State& state) {
  Ground& g = G();
  size_t i = 0;
  for (auto _ : state) {
    const Point3D& p = g.probes[i++ & 4095];
    float best = 0;
    for (const BppTriangle& t : g.tree.tris) {
      // Cross product in the xz plane: its sign tells on which side of the edge a-b the probe
      // lies.
      auto side = [&](const Point3D& a, const Point3D& b) {
        return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
      };
      float s0 = side(t.v[0], t.v[1]), s1 = side(t.v[1], t.v[2]), s2 = side(t.v[2], t.v[0]);
      // Three equal signs mean inside, whichever way the triangle is wound; a zero, on an edge,
      // counts as inside.
      if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) {
        // Solves the plane a*x + b*y + c*z + d = 0 for y. The scan ends at the first hit, so its
        // cost depends on the triangle's place in the list; a probe over no triangle scans them
        // all and leaves 0.
        best = -(t.a * p.x + t.c * p.z + t.d) / t.b;
        break;
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BruteForce);

}  // namespace
