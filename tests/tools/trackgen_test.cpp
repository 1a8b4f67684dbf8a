// Generated tracks: what the generator makes of each described track (its
// sections, swinging objects and the three resource images) stays as it was
// recorded; a change that moves it is deliberate and records it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/trackgen/trackgen.h"
#include "useful/hash.h"

namespace {

// Folds a whole generated track into one 64-bit FNV-1a value and checks it against a recorded one.
// The test reads each listed description, parses it, generates the track and passes the result to
// BuildHash, which feeds a Fnv field by field. The hash is chained, so the order of the fields is
// part of the recorded values. Adding, dropping or moving a field changes them all, even when the
// generator has not changed.
class Fnv {
 public:
  void Bytes(const void* p, size_t n) { h_ = Fnv1a64(p, n, h_); }
  // Hashes the bit pattern, so a change in a float's last bit shows, and 0.0 and -0.0 count as
  // different.
  void F(float v) { Bytes(&v, sizeof v); }
  void I(int64_t v) { Bytes(&v, sizeof v); }
  void P(const Point3D& p) {
    F(p.x);
    F(p.y);
    F(p.z);
  }
  void Image(const std::vector<uint8_t>& v) {
    // The size goes first so that bytes moving from the end of one image to the start of the next
    // still change the hash.
    I((int64_t)v.size());
    Bytes(v.data(), v.size());
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = kFnv64Basis;
};

uint64_t BuildHash(const TrackBuild& b) {
  Fnv h;
  h.F(b.length);
  h.I((int64_t)b.sections.size());
  for (const TrackSection& x : b.sections) {
    h.F(x.s);
    h.P(x.c);
    h.P(x.t);
    h.P(x.right);
    h.F(x.width);
    h.F(x.bank);
    h.F(x.curvature);
    for (int k = 0; k < 2; k++) {
      h.F(x.kerb[k]);
      h.F(x.verge[k]);
      h.I((int)x.runoff[k]);
      h.I((int)x.wall[k]);
      h.P(x.road[k]);
      h.P(x.kerb_edge[k]);
      h.P(x.wall_line[k]);
    }
  }
  h.I((int64_t)b.wobbles.size());
  for (const TrackWobble& w : b.wobbles) {
    h.I((int)w.kind);
    h.I(w.id);
    for (float m : w.place.m) h.F(m);
    h.P(w.place.origin);
    h.F(w.s);
    h.I(w.side);
    h.I(w.label);
  }
  h.I((int64_t)b.centre.size());
  for (const Point3D& p : b.centre) h.P(p);
  h.Image(b.bpp);
  h.Image(b.bsp);
  h.Image(b.sol);
  return h.value();
}

struct Recorded {
  const char* track;
  uint64_t hash;
};
const Recorded kRecorded[] = {
    {"bemidji", 0x9f774eb42a485bb0}, {"dundas", 0x02b5310fed7e1346}, {"hastings", 0x7919d02e63c9fda4},
    {"heaven", 0xe37605dc84e7312b},  {"hell", 0x1c779b4269e6ce19},   {"kenyon", 0x0834794049dddd19},
    {"limbo", 0x43a201b6f96d232d},   {"nfield", 0x33ac6c2c904207a9}, {"uptown", 0x1d9f4d62a5beb398},
};

TEST(TrackGen, EveryDescribedTrackIsGeneratedAsRecorded) {
  for (const Recorded& r : kRecorded) {
    std::ifstream in(std::string(ZORVO_SOURCE_DIR) + "/data/tracks/" + r.track + ".txt");
    ASSERT_TRUE(in) << r.track;
    std::stringstream ss;
    ss << in.rdbuf();
    TrackDesc d;
    TrackBuild b;
    std::string err;
    ASSERT_TRUE(TrackParse(ss.str(), &d, &err)) << r.track << ": " << err;
    ASSERT_TRUE(TrackGenerate(d, &b, &err)) << r.track << ": " << err;
    char got[24];
    // Sixteen digits keep leading zeros, so a mismatch prints a value in the form the table uses.
    snprintf(got, sizeof got, "0x%016llx", (unsigned long long)BuildHash(b));
    char want[24];
    snprintf(want, sizeof want, "0x%016llx", (unsigned long long)r.hash);
    EXPECT_STREQ(got, want) << r.track;
  }
}

}  // namespace
