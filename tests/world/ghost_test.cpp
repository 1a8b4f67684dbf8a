// Ghost files and the ghost module's part in a race's car list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "kernel_fixture.h"
#include "physics/carfile.h"
#include "race/ghost.h"
#include "race/ghost_local.h"
#include "race/racelists.h"
#include "special_files.h"
#include "testutil.h"
#include "useful/file_keep.h"
#include "useful/resource.h"

namespace {

// True for a folder as well as for a file. stat follows links, so a link that leads nowhere counts
// as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs each test inside a directory of its own with the kernel, resources and race lists started.
// The ghost code uses relative paths, so the working directory is part of the setup and has to be
// put back.
class GhostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    k_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{.bg = false, .except = false, .mem = true});
    ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(chdir(k_->root().c_str()), 0);
    // The car and resource files are linked in from the data directory, because they are looked
    // for in the working directory. A car without a link here counts as unknown.
    for (const char* f : {"zorvo.car", "kestrel.car", "common.res"})
      ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
    ASSERT_EQ(mkdir("Config", 0755), 0);
    ASSERT_TRUE(ResourceBegin(".", "Config"));
    ResourceSetLoad("common.res");
    RaceListsBegin();
  }
  // Undoes SetUp in reverse: lists, resources, the old working directory, and last the kernel
  // scope whose root the test was working in.
  void TearDown() override {
    RaceListsEnd();
    ResourceFreeAll();
    ResourceEnd();
    EXPECT_EQ(chdir(cwd_), 0);
    k_.reset();
  }
  // A lap of n frames driving along x at 20 m per frame.
  static GhostHeader Lap(int frames, int ticks, const char* car = "zorvo", const char* track = "dundas") {
    GhostHeader h;
    h.version = GhostTrackVersion(track);
    snprintf(h.trackname, sizeof h.trackname, "%s", track);
    h.realism = 1;
    h.entry.type = PLAYER_CAR;
    snprintf(h.entry.driver_name, sizeof h.entry.driver_name, "Ann");
    snprintf(h.entry.car_name, sizeof h.entry.car_name, "%s", car);
    CarSetup setup;
    CarFileGenericSetup(&setup);
    memcpy(h.entry.setup, &setup, CARENTRY_SETUP_SIZE);
    // Only the end of a lap that is too long is stored, so the frames start at ticks -
    // GHOST_MAX_LAP_TICKS. A lap that fits starts at 0.
    h.lap = GhostLap{ticks, ticks > GHOST_MAX_LAP_TICKS ? ticks - GHOST_MAX_LAP_TICKS : 0, frames};
    // A tick is 0.016 s, so a lap of 3000 ticks is given as 48 s.
    h.lap_time = ticks * 0.016f;
    return h;
  }
  // Builds frames that are zero except for the position, three floats from byte 6 on. With the
  // usual step of 20, frame 3 has x = 60. The velocities stay zero.
  static std::vector<uint8_t> Frames(int n, float step = 20.0f) {
    std::vector<uint8_t> f((size_t)n * GHOST_FRAME_SIZE);
    for (int i = 0; i < n; i++) {
      float p[3] = {i * step, 0.5f, 3.0f};
      memcpy(&f[(size_t)i * GHOST_FRAME_SIZE + 6], p, 12);
    }
    return f;
  }
  std::unique_ptr<ztest::KernelScope> k_;
  char cwd_[4096] = {};
};

TEST_F(GhostFiles, NamesByTrackRealismDirectionAndCar) {
  // The first three letters of the track, one letter for realism and direction together, then up
  // to four characters for the car. Capitals in the arguments come out small.
  EXPECT_EQ(GhostFileName("dundas", 0, true, "____"), "ghostcar\\dunb____.gcf");
  EXPECT_EQ(GhostFileName("Kenyon", 2, false, "ZORVO"), "ghostcar\\kenszorv.gcf");
  // "zorvogt" begins with the same four letters as "zorvo", so cutting it short would give both
  // cars one file. It has a short form of its own.
  EXPECT_EQ(GhostFileName("uptown", 1, false, "zorvogt"), "ghostcar\\uptizgt.gcf");
  // The same realism as the line above but the other direction, which turns the i into a j.
  EXPECT_EQ(GhostFileName("uptown", 1, true, "kestrel"), "ghostcar\\uptjkest.gcf");
  EXPECT_EQ(GhostTrackVersion("dundas"), 5);
  EXPECT_EQ(GhostTrackVersion("hell"), -1);
}

TEST_F(GhostFiles, ALongLapKeepsItsLastFramesAndReadsBack) {
  GhostHeader h = Lap(GHOST_MAX_FRAMES, 20000);
  // One metre a frame instead of 20 keeps so long a path near the origin, since positions far
  // outside a track are refused when the file is parsed.
  std::vector<uint8_t> frames = Frames(GHOST_MAX_FRAMES, 1.0f);
  std::vector<uint8_t> img = GhostFileImage(h, frames.data());
  // With the full number of frames, the file has exactly the largest size allowed.
  ASSERT_EQ(img.size(), (size_t)GHOST_FILE_MAX);
  GhostHeader back;
  std::vector<uint8_t> got;
  std::string why;
  ASSERT_TRUE(GhostParseFile(img.data(), img.size(), &back, &got, &why)) << why;
  EXPECT_EQ(back.lap.start_tick, 20000 - GHOST_MAX_LAP_TICKS);
  EXPECT_STREQ(back.entry.car_name, "zorvo");
  EXPECT_EQ(got, frames);
}

TEST_F(GhostFiles, DamagedFilesAreRefusedWithTheirReason) {
  auto image = [&](GhostHeader h, std::vector<uint8_t> f) { return GhostFileImage(h, f.data()); };
  std::vector<uint8_t> good = image(Lap(10, 3000), Frames(10));
  // Copies the good file and overwrites n bytes at one offset, so each case differs from a file
  // that parses in a single place.
  auto patched = [&](int at, const void* v, size_t n) {
    std::vector<uint8_t> c = good;
    memcpy(&c[(size_t)at], v, n);
    return c;
  };
  int32_t big = 9999, wrong_version = 3, bad_max = 100;
  // Thirteen letters and no closing zero, written over the start of the track name.
  char long_name[13];
  memset(long_name, 'x', sizeof long_name);
  float nan = std::nanf(""), far = 2e4f, inf = INFINITY, fast = 1e20f;
  std::vector<uint8_t> jump = good;
  // Frame 5 should have x = 100, between 80 and 120. Setting it to 20000 breaks the path in one
  // place while the number itself is an ordinary float.
  memcpy(&jump[GHOST_HEADER_SIZE + 5 * GHOST_FRAME_SIZE + 6], &far, 4);
  // Every frame 20 m from the last, but far outside any track.
  GhostHeader h10 = Lap(10, 3000);
  std::vector<uint8_t> away = Frames(10);
  for (int i = 0; i < 10; i++) {
    // The steps between frames stay at 20, so the check for jumps has nothing to object to and
    // only the check of the range can refuse the file.
    float x = 5e4f + 20.0f * i;
    memcpy(&away[(size_t)i * GHOST_FRAME_SIZE + 6], &x, 4);
  }
  // Well formed in every other way, but there is no car file of this name in the directory.
  GhostHeader unknown = Lap(10, 3000, "nosuchcar");
  // The offsets in the cases follow the frame layout: the position's floats are at bytes 6, 10 and
  // 14 of a frame, the velocity's at 18, 22 and 26.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* why;
  } cases[] = {
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100), "Mismatched size"},
      {"frame limit", patched(4, &bad_max, 4), "Mismatched size"},
      {"version", patched(0, &wrong_version, 4), "Bad Version"},
      {"track name without its end", patched(16, long_name, 13), "Bad Version"},
      {"more frames than the file holds", patched(456, &big, 4), "Bogus data"},
      {"no number", patched(GHOST_HEADER_SIZE + 2 * GHOST_FRAME_SIZE + 10, &nan, 4), "Bogus data"},
      {"a jump of 10 km", jump, "Bogus data (positions)"},
      {"every position out of range", image(h10, away), "Bogus data (positions)"},
      {"a velocity without end", patched(GHOST_HEADER_SIZE + 3 * GHOST_FRAME_SIZE + 22, &inf, 4),
       "Bogus data (velocities)"},
      {"a velocity no car reaches", patched(GHOST_HEADER_SIZE + 9 * GHOST_FRAME_SIZE + 18, &fast, 4),
       "Bogus data (velocities)"},
      {"a velocity that is no number", patched(GHOST_HEADER_SIZE + 26, &nan, 4), "Bogus data (velocities)"},
      {"a car that is not here", image(unknown, Frames(10)), "Bogus data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GhostHeader h;
    std::vector<uint8_t> f;
    std::string why;
    EXPECT_FALSE(GhostParseFile(c.file.data(), c.file.size(), &h, &f, &why));
    // Only the beginning is compared, so a reason may go on with details. A bare "Bogus data"
    // therefore also accepts the longer reasons that start with it.
    EXPECT_EQ(why.substr(0, strlen(c.why)), c.why);
  }
}

// The player is car 1, not car 0, so the ghost code has to search the list for the player's car. A
// field of 1 is a race among other cars and 0 is a race against the clock.
WorldData RaceOn(const char* track, int gc_type, int field) {
  WorldData w;
  snprintf(w.trackname, sizeof w.trackname, "%s", track);
  w.game_opts.realism = 1;
  w.game_opts.gc_type = gc_type;
  w.game_opts.field = field;
  w.carlist.num_cars = 2;
  w.car(0).type = AI_CAR;
  snprintf(w.car(0).car_name, sizeof w.car(0).car_name, "kestrel");
  w.car(1).type = PLAYER_CAR;
  snprintf(w.car(1).car_name, sizeof w.car(1).car_name, "zorvo");
  snprintf(w.car(1).driver_name, sizeof w.car(1).driver_name, "Me");
  CarSetup setup;
  CarFileGenericSetup(&setup);
  for (int i = 0; i < 2; i++) memcpy(w.car(i).setup, &setup, CARENTRY_SETUP_SIZE);
  return w;
}

TEST_F(GhostFiles, TheBestLapEverDrivesTheGhostAndBadFilesAreKeptAside) {
  ASSERT_EQ(mkdir("Config/ghostcar", 0755), 0);
  // Driven in another car than the player's, to show that the ghost takes its car from the stored
  // lap.
  GhostHeader best = Lap(10, 4000, "kestrel");
  std::vector<uint8_t> img = GhostFileImage(best, Frames(10).data());
  // The four underscores stand where a car's letters would be: this is the best lap of any car,
  // beside the file for the player's own.
  ztest::WriteFile(k_->file("Config/ghostcar/duni____.gcf"), std::string(img.begin(), img.end()));
  // The player's own file is damaged: it is moved aside to ".bad". A file
  // of another realism is left alone.
  ztest::WriteFile(k_->file("Config/ghostcar/dunizorv.gcf"), "junk");
  GhostHeader other = Lap(10, 3000);
  other.realism = 2;
  std::vector<uint8_t> oimg = GhostFileImage(other, Frames(10).data());
  ztest::WriteFile(k_->file("Config/ghostcar/dunszorv.gcf"), std::string(oimg.begin(), oimg.end()));

  WorldData w = RaceOn("dundas", GC_BESTEVER, 1);
  GhostBegin(&w);
  ASSERT_EQ(w.num_cars(), 3);
  EXPECT_EQ(w.car(2).type, GHOST_CAR);
  EXPECT_STREQ(w.car(2).car_name, "kestrel");  // the car that drove the lap
  EXPECT_TRUE(GhostExcludedFromRace());
  EXPECT_EQ(GhostPlayerCar(), 1);
  int car;
  GhostLap lap;
  const uint8_t* frames;
  ASSERT_TRUE(GhostGetTargetLap(&car, &lap, &frames));
  // The ghost is added at the end of the list, after the two cars of the race.
  EXPECT_EQ(car, 2);
  EXPECT_EQ(lap.ticks, 4000);
  float x;
  // Reads x of frame 3 back out of the stored lap: 3 * 20 = 60.
  memcpy(&x, frames + 3 * GHOST_FRAME_SIZE + 6, 4);
  EXPECT_EQ(x, 60.0f);
  EXPECT_FALSE(Exists(k_->file("Config/ghostcar/dunizorv.gcf")));
  EXPECT_EQ(ztest::ReadFile(k_->file("Config/ghostcar/dunizorv.gcf.bad")), "junk");
  EXPECT_TRUE(Exists(k_->file("Config/ghostcar/dunszorv.gcf")));
  EXPECT_FALSE(Exists(k_->file("Config/ghostcar/dunszorv.gcf.bad")));
  // Takes the ghost's entry out again, so the car list is as long as before GhostBegin.
  GhostEnd(&w);
  EXPECT_EQ(w.num_cars(), 2);

  // Against the clock the ghost stays in the race; with no ghost type none is added.
  WorldData clock = RaceOn("dundas", GC_NORMAL, 0);
  GhostBegin(&clock);
  EXPECT_EQ(clock.num_cars(), 3);
  EXPECT_FALSE(GhostExcludedFromRace());
  EXPECT_FALSE(GhostGetTargetLap(&car, &lap, &frames)) << "only a lap of this race shows";
  GhostEnd(&clock);
  WorldData none = RaceOn("dundas", GC_NONE, 1);
  GhostBegin(&none);
  EXPECT_EQ(none.num_cars(), 2);
  GhostEnd(&none);
}

// Every damaged ghost file is kept as it was beside its place; one that
// cannot be copied there stays where it is.
TEST_F(GhostFiles, DamagedFilesAreKeptOrLeftNeverDeleted) {
  ASSERT_EQ(mkdir("Config/ghostcar", 0755), 0);
  std::vector<uint8_t> good = GhostFileImage(Lap(10, 3000), Frames(10).data());
  std::string flipped(good.begin(), good.end());
  // The numbers count bits from the start of the file: 70 is bit 6 of byte 8, and 3611 is bit 3 of
  // byte 451. The damage is spread over several fields, and the file keeps its length.
  for (int bit : {3, 70, 130, 3611, 3700}) flipped[(size_t)bit / 8] ^= (char)(1 << bit % 8);
  const std::string best = k_->file("Config/ghostcar/duni____.gcf"), own = k_->file("Config/ghostcar/dunizorv.gcf");
  struct Case {
    const char* what;
    std::string bytes;
    bool copy_fails;
  } cases[] = {
      {"flipped bits", flipped, false},
      {"cut short", std::string(good.begin(), good.begin() + 500), false},
      {"empty", "", false},
      {"no room for the copy", flipped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case may have left a file or a folder under the ".bad" name; remove_all clears either, so
    // each case starts with the name free.
    std::filesystem::remove_all(best + ".bad");
    std::filesystem::remove_all(own + ".bad");
    ztest::WriteFile(best, c.bytes);
    ztest::WriteFile(own, c.bytes);
    if (c.copy_fails) {
      // A folder already standing at the ".bad" name keeps the copy from being made there, which
      // stands in for a full disk.
      ASSERT_EQ(mkdir((best + ".bad").c_str(), 0755), 0);
      ASSERT_EQ(mkdir((own + ".bad").c_str(), 0755), 0);
    }
    WorldData w = RaceOn("dundas", GC_BESTEVER, 1);
    GhostBegin(&w);
    int car;
    GhostLap lap;
    const uint8_t* frames;
    EXPECT_FALSE(GhostGetTargetLap(&car, &lap, &frames));
    // Both are there for the player to be told of.
    ASSERT_EQ(GhostDamagedFiles().size(), 2u);
    for (const UserFileDamage& d : GhostDamagedFiles()) {
      EXPECT_TRUE(d.damaged);
      EXPECT_EQ(d.kept, !c.copy_fails);
      const std::string name = FileKeepBadName(d.bad);
      EXPECT_TRUE(name == "dunizorv.gcf.bad" || name == "duni____.gcf.bad") << d.bad;
    }
    // No lap was driven, so saving must not write a new file over a damaged one that had to stay
    // in its place.
    GhostSave();
    GhostEnd(&w);
    for (const std::string& path : {best, own}) {
      if (c.copy_fails) {
        EXPECT_EQ(ztest::ReadFile(path), c.bytes) << path;
      } else {
        EXPECT_FALSE(Exists(path)) << path;
        EXPECT_TRUE(Exists(path + ".bad")) << path;
        // The kept copy has to match byte for byte, the empty file included.
        EXPECT_EQ(ztest::ReadFile(path + ".bad"), c.bytes) << path;
      }
    }
  }
}

// A pipe, a folder or a link loop at a ghost file's name: the race begins at
// once (a pipe is never waited on) with the thing counted as a damaged file
// that could not be kept, and it is left as it is.
TEST_F(GhostFiles, WhatIsNotAFileAtAGhostFilesNameIsDamagedAndLeftAlone) {
  ASSERT_EQ(mkdir("Config/ghostcar", 0755), 0);
  const std::string best = k_->file("Config/ghostcar/duni____.gcf"), own = k_->file("Config/ghostcar/dunizorv.gcf");
  ztest::FifoRescue rescue(k_->root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    // Both names are taken, the best lap's and the player's own, so GhostBegin meets the thing
    // twice and reports two damaged files.
    for (const std::string& path : {best, own}) ASSERT_TRUE(ztest::PlaceSpecial(path, kind));
    WorldData w = RaceOn("dundas", GC_BESTEVER, 1);
    GhostBegin(&w);
    ASSERT_EQ(GhostDamagedFiles().size(), 2u);
    for (const UserFileDamage& d : GhostDamagedFiles()) EXPECT_FALSE(d.kept);
    GhostSave();
    GhostEnd(&w);
    for (const std::string& path : {best, own}) {
      EXPECT_TRUE(ztest::SpecialIntact(path, kind)) << path;
      // symlink_status looks at the name itself without following it, so even a link that leads
      // nowhere would be noticed here.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".bad"))) << path;
      std::filesystem::remove_all(path);
    }
  }
}

// A race of computer cars only keeps no records and adds no ghost car,
// whatever the ghost type; their laps are passed over and nothing is saved.
TEST_F(GhostFiles, ARaceWithoutAPlayerCarKeepsNoGhosts) {
  for (int type : {GC_NONE, GC_NORMAL, GC_BESTEVER, GC_BESTINCAR, GC_CUSTOM}) {
    SCOPED_TRACE(type);
    WorldData w = RaceOn("dundas", type, 1);
    // Turns the one player car of RaceOn into a computer car.
    w.car(1).type = AI_CAR;
    GhostBegin(&w);
    EXPECT_EQ(w.num_cars(), 2);
    EXPECT_EQ(GhostPlayerCar(), -1);
    EXPECT_FALSE(GhostExcludedFromRace());
    // Times fall from lap to lap, 3000, 2900, 2800, with car 1 a tick faster than car 0. Each lap
    // would be a new best if records were kept at all.
    for (int lap = 0; lap < 3; lap++)
      for (int car = 0; car < 2; car++) GhostLapDone(car, 3000 - lap * 100 - car);
    int c;
    GhostLap lap;
    const uint8_t* frames;
    EXPECT_FALSE(GhostGetTargetLap(&c, &lap, &frames));
    GhostSave();
    GhostEnd(&w);
    EXPECT_EQ(w.num_cars(), 2);
  }
  EXPECT_NE(k_->LogText().find("GhostBegin: how bizarre, no player car."), std::string::npos);
  // Neither the player's own file nor the best of any car was written by GhostSave, for any of the
  // five ghost types.
  EXPECT_FALSE(Exists(k_->file("Config/ghostcar/dunizorv.gcf")));
  EXPECT_FALSE(Exists(k_->file("Config/ghostcar/duni____.gcf")));
}

}  // namespace
