// The replay recorder: a race recorded, closed, played back, saved and
// loaded; seeking, telemetry, events and bad replay files.
#include <cmath>
#include <fstream>
#include <map>

#include "car_world.h"
#include "physics/input_local.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/physics_local.h"
#include "physics/phystask_local.h"
#include "useful/file.h"

namespace cartest {
namespace {

struct Pose {
  Point3D at[3];
};

// Three cars: the player driving a curve, one dropped onto the ground, one
// standing; the poses at the first tick of every recorded frame.
class ReplayRace : public ::testing::Test {
 protected:
  void SetUp() override {
    RaceOptions(false, 0);  // the options a race starts with, whatever ran before
    world_ = std::make_unique<CarWorld>();
    world_->Begin({PlayerRecord("zorvo", P(0, 0.6f, 0)), PlayerRecord("kestrel", P(10, 1.5f, 0), 1),
                   PlayerRecord("zorvo", P(-10, 0.6f, 0), 2)});
  }
  void TearDown() override {
    PhysReplaySetPlayMode(false);
    PhysicsSetPausedFlag(false);
    world_.reset();
  }
  void Record(int ticks) {
    for (int t = 0; t < ticks; t++) {
      DriverSetInputs(t > 120 ? 0.3f : 0.0f, 1.0f, 0, 0, 0);
      PhysTaskCollide();
      PhysTaskStepObjects();
      if (t % REPLAY_TICKS_PER_FRAME == 0) poses_.push_back(Now());
      PhysicsAddTick();
    }
    PhysTaskPostRace();
  }
  Pose Now() {
    Pose p;
    for (int c = 0; c < 3; c++) p.at[c] = FindCar(c)->place.origin;
    return p;
  }
  // Plays the tick and returns the poses it sets.
  Pose PlayAt(int tick) {
    PhysicsSetTickCount(tick);
    PhysTaskStepObjects();
    return Now();
  }
  void ExpectPlaybackMatches(const char* what) {
    SCOPED_TRACE(what);
    int worst = -1;
    float err = 0;
    for (size_t f = 0; f < poses_.size(); f++) {
      Pose p = PlayAt((int)f * REPLAY_TICKS_PER_FRAME);
      for (int c = 0; c < 3; c++) {
        float d = pv::len(pv::sub(p.at[c], poses_[f].at[c]));
        if (d > err) err = d, worst = (int)f;
      }
    }
    EXPECT_LT(err, 0.01f) << "worst frame " << worst;
  }
  std::unique_ptr<CarWorld> world_;
  std::vector<Pose> poses_;
};

TEST_F(ReplayRace, PlaybackPutsEveryCarWhereItWasAndSoDoesTheSavedFile) {
  Record(600);
  ReplayInfo info = PhysReplayGetInfo();
  EXPECT_EQ(info.frame_count, 100);
  EXPECT_EQ(info.start_tick, 0);
  ASSERT_GT(pv::len(pv::sub(poses_.back().at[0], poses_.front().at[0])), 20.0f) << "the player drove";
  PhysReplayBegin();
  ExpectPlaybackMatches("from the ring");
  // Between two frames the cars are between their places.
  Pose mid = PlayAt(3);
  EXPECT_GT(mid.at[0].z, std::min(poses_[0].at[0].z, poses_[1].at[0].z) - 0.01f);
  // Saved and loaded back over a scrambled ring.
  file_id f = FileCreate("race.rpl");
  ASSERT_TRUE(PhysReplaySave(f));
  FileClose(&f);
  Record(60);  // more frames: the ring no longer holds the race
  f = FileOpenRead("race.rpl");
  ASSERT_TRUE(PhysReplayLoad(f));
  FileClose(&f);
  EXPECT_EQ(PhysReplayGetInfo().frame_count, 100);
  poses_.resize(100);
  PhysReplayBegin();
  ExpectPlaybackMatches("from the file");
}

// Longer than the ring holds: the close finds the oldest intact frame, and
// playback from there to the end matches the race.
TEST_F(ReplayRace, AWrappedRingKeepsTheNewestFramesIntact) {
  Record(80000);
  ReplayInfo info = PhysReplayGetInfo();
  ASSERT_TRUE(info.wrapped);
  EXPECT_GT(info.start_tick, 0);
  EXPECT_LE(info.frame_count, info.slots);
  // The counted frames end just before the frame being written at the close.
  EXPECT_EQ(info.start_tick + info.frame_count * REPLAY_TICKS_PER_FRAME, 79998);
  PhysReplayBegin();
  float err = 0;
  for (int f = info.start_tick / 6; f < (int)poses_.size(); f += 97) {
    Pose p = PlayAt(f * 6);
    for (int c = 0; c < 3; c++) err = std::max(err, pv::len(pv::sub(p.at[c], poses_[(size_t)f].at[c])));
  }
  EXPECT_LT(err, 0.01f);
}

// Closes around the end of the ring's second data pass (where the newest
// data has overwritten every older frame), with the player driving or every
// car standing: the close counts only intact frames and each plays back.
// Padded, every frame carries a large event, so a data pass is short.
constexpr int kPadding = 1500;
int PaddingEvent(const void*) { return kPadding; }

using PassEndCase = std::tuple<bool, int, bool>;  // moving, frames past the pass end, padded

class ReplayPassEnd : public ReplayRace, public ::testing::WithParamInterface<PassEndCase> {
 protected:
  void TearDown() override {
    if (PhysReplayGetHandler(6) == PaddingEvent) PhysReplayUninstallEventHandler(PaddingEvent);
    ReplayRace::TearDown();
  }
  // Records ticks until frame `last` has begun (or, with last < 0, until the
  // data restarts for the second time); the frames where the data restarted.
  std::vector<int> RecordTo(int last) {
    poses_.clear();
    PhysReplayInstallEventHandler(6, PaddingEvent);
    std::vector<char> pad(kPadding);
    std::vector<int> restarts;
    int prev_offset = -1;
    for (int t = 0;; t++) {
      bool moving = std::get<0>(GetParam());
      DriverSetInputs(moving && t > 120 ? 0.3f : 0.0f, moving ? 1.0f : 0.0f, 0, 0, 0);
      PhysTaskCollide();
      PhysTaskStepObjects();
      if (t % REPLAY_TICKS_PER_FRAME == 0) {
        poses_.push_back(Now());
        if (std::get<2>(GetParam())) PhysReplayAddEvent(6, pad.data(), kPadding);
        int offset = PhysReplayGetInfo().rw_offset;
        if (offset < prev_offset) restarts.push_back(t / REPLAY_TICKS_PER_FRAME);
        prev_offset = offset;
        if (last < 0 ? restarts.size() == 2 : t / REPLAY_TICKS_PER_FRAME == last) break;
      }
      PhysicsAddTick();
    }
    return restarts;
  }
};

TEST_P(ReplayPassEnd, CloseKeepsOnlyIntactFramesAndPlaysToTheEnd) {
  int offset = std::get<1>(GetParam());
  std::vector<int> probe = RecordTo(-1);
  ASSERT_EQ(probe.size(), 2u);
  int pass_end = probe[1] - 1;  // the second pass's last frame
  int pass_frames = probe[1] - probe[0];
  world_.reset();
  SetUp();
  int last = pass_end + offset;
  std::vector<int> restarts = RecordTo(last);
  std::vector<int> expected(probe.begin(), probe.begin() + (offset > 0 ? 2 : 1));
  ASSERT_EQ(restarts, expected) << "the second recording laid the ring out as the first";
  PhysTaskPostRace();
  ReplayInfo info = PhysReplayGetInfo();
  ASSERT_TRUE(info.wrapped);
  // The counted frames end just before the frame written at the close, and
  // no more of them than one data pass holds.
  EXPECT_EQ(info.start_tick + info.frame_count * REPLAY_TICKS_PER_FRAME, last * REPLAY_TICKS_PER_FRAME);
  EXPECT_LE(info.frame_count, pass_frames) << "pass end " << pass_end << ", close at " << last;
  PhysReplayBegin();
  float err = 0;
  int worst = -1;
  for (int f = info.start_tick / REPLAY_TICKS_PER_FRAME; f <= last; f++) {
    Pose p = PlayAt(f * REPLAY_TICKS_PER_FRAME);
    for (int c = 0; c < 3; c++) {
      float d = pv::len(pv::sub(p.at[c], poses_[(size_t)f].at[c]));
      if (d > err) err = d, worst = f;
    }
  }
  EXPECT_LT(err, 0.01f) << "worst frame " << worst << " of " << info.start_tick / 6 << ".." << last;
  EXPECT_TRUE(PhysicsIsPaused()) << "playback stops at the last frame";
}

std::string PassEndName(const ::testing::TestParamInfo<PassEndCase>& i) {
  int o = std::get<1>(i.param);
  return std::string(std::get<2>(i.param) ? "Padded" : "") + (std::get<0>(i.param) ? "Moving" : "Standing") +
         (o < 0 ? "Minus" : "Plus") + std::to_string(o < 0 ? -o : o);
}
// Without padding a pass holds about 11,000 frames.
INSTANTIATE_TEST_SUITE_P(AroundTheSecondPassEnd, ReplayPassEnd,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(-3, 4), ::testing::Bool()),
                         PassEndName);

TEST_F(ReplayRace, ShortRaceSeekingAndTelemetry) {
  Record(100);
  ReplayInfo info = PhysReplayGetInfo();
  EXPECT_EQ(info.frame_count, 17);
  EXPECT_EQ(info.start_tick, 0);
  PhysReplayBegin();
  PhysReplayGoToEnd();
  EXPECT_EQ(PhysicsGetTickCount(), 96);
  EXPECT_TRUE(PhysReplayAtEnd());
  EXPECT_EQ(PhysReplayDirection(), REPLAY_JUMP_FORWARD);
  PhysReplaySeek(-1000.0f);
  EXPECT_EQ(PhysicsGetTickCount(), 0);
  EXPECT_EQ(PhysReplayDirection(), REPLAY_JUMP_BACK);
  PhysReplaySeek(1.0f);
  EXPECT_EQ(PhysicsGetTickCount(), 62);
  // The last frame plays with itself, and playback stops there.
  PhysicsSetPausedFlag(false);
  Pose last = PlayAt(98);
  EXPECT_LT(pv::len(pv::sub(last.at[0], poses_.back().at[0])), 0.01f);
  EXPECT_TRUE(PhysicsIsPaused());
  ReplayTelemetry t{};
  EXPECT_TRUE(PhysReplayGetTelemetry(&t, 0.5f));
  EXPECT_GT(t.speed, 0.0f);
  EXPECT_FALSE(PhysReplayGetTelemetry(&t, 90 / 62.5f));  // the last two frames
  EXPECT_FALSE(PhysReplayGetTelemetry(&t, -1.0f));
}

// Copies what the log writes to stderr, where a death test reads it.
int EchoToStderr(const char* text) {
  fprintf(stderr, "%s\n", text);
  return 0;
}

int g_dents = 0;
int CountEvent(const void*) {
  g_dents++;
  return 3;
}

TEST_F(ReplayRace, EventsPlayBackOnceAndAnOversizedOneIsDropped) {
  PhysReplayInstallEventHandler(6, CountEvent);
  for (int t = 0; t < 30; t++) {
    PhysTaskCollide();
    PhysTaskStepObjects();
    if (t == 7) PhysReplayAddEvent(6, "abc", 3);
    if (t == 8) {
      std::vector<char> big(2000);
      PhysReplayAddEvent(6, big.data(), (int)big.size());
    }
    PhysicsAddTick();
  }
  PhysTaskPostRace();
  PhysReplayBegin();
  g_dents = 0;
  for (int t = 0; t < 24; t++) PlayAt(t);
  EXPECT_EQ(g_dents, 1);
  EXPECT_EQ(PhysReplayUninstallEventHandler(CountEvent), 6);
  EXPECT_DEATH(
      {
        LogInstallHook(EchoToStderr);
        PhysReplayUninstallEventHandler(CountEvent);
      },
      "couldn't find handler");
  PhysReplayInstallEventHandler(6, CountEvent);
  EXPECT_DEATH(
      {
        LogInstallHook(EchoToStderr);
        PhysReplayInstallEventHandler(6, CountEvent);
      },
      "event_handlers");
  PhysReplayUninstallEventHandler(CountEvent);
}

// Where frame f of a saved file begins (a recording that never wrapped).
size_t FrameAt(const std::string& file, int f) {
  int32_t off;
  memcpy(&off, file.data() + 28 + 4 * (size_t)f, 4);
  int32_t slots;
  memcpy(&slots, file.data() + 20, 4);
  return 28 + 4 * (size_t)slots + (size_t)off;
}

// The file with a float of car c's record in frame f set to v (`at` counts
// from the record's start: the position at 6, the velocity at 18).
std::string Damaged(const std::string& file, int f, int c, int at, float v) {
  std::string s = file;
  memcpy(&s[FrameAt(file, f) + REPLAY_HEADER_BYTES + 60 * (size_t)c + (size_t)at], &v, 4);
  return s;
}

TEST_F(ReplayRace, BadReplayFilesAreRefusedWithTheirReason) {
  Record(60);
  file_id f = FileCreate("good.rpl");
  ASSERT_TRUE(PhysReplaySave(f));
  FileClose(&f);
  std::string good = ztest::ReadFile(world_->k_.file("good.rpl"));
  ASSERT_GT(good.size(), 28u);
  auto with = [&](int at, int32_t v) {
    std::string s = good;
    memcpy(&s[(size_t)at], &v, 4);
    return s;
  };
  int32_t slots;
  memcpy(&slots, good.data() + 20, 4);
  // The data padded to the whole ring, its first frame 1000 bytes from the end.
  auto RingEnd = [&] {
    std::string s = with(24, 0x200000);
    int32_t start;
    memcpy(&start, s.data() + 8, 4);
    int32_t off = 0x200000 - 1000;
    memcpy(&s[28 + 4 * (size_t)(start / REPLAY_TICKS_PER_FRAME % slots)], &off, 4);
    s.resize(28 + 4 * (size_t)slots + 0x200000, '\0');
    return s;
  };
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
  } cases[] = {
      {"short header", good.substr(0, 20), "Can't read header"},
      {"cookie", with(0, 0x12345678), "Bad replay cookie"},
      {"version", with(4, 5), "Bad file version 5, expecting 6"},
      {"slot count", with(20, slots - 1), "idx calculation method changed"},
      {"data size", with(24, 0x200001), "datasize changed"},
      {"frame count", with(12, slots + 1), "Bad replay frames"},
      {"negative frames", with(12, -3), "Bad replay frames"},
      {"frame size", with(16, 77), "base packet size mismatch"},
      {"cut data", good.substr(0, good.size() - 10), "Can't read replay buffer"},
      {"frame past the data", with(28 + 4 * 3, 0x100000), "Bad replay frames"},
      // Inside the data read, but without a frame's room before the ring's end.
      {"frame at the ring's end", RingEnd(), "Bad replay frames"},
      // Frames the race could not have recorded: a car off the world or
      // faster than anything, or a value that is no number.
      {"a car far away", Damaged(good, 1, 0, 6, 25926696.0f), "Bad replay frame 1 of 10: position"},
      {"a height not a number", Damaged(good, 9, 2, 10, std::nanf("")), "Bad replay frame 9 of 10: position"},
      {"an infinite position", Damaged(good, 4, 1, 14, -INFINITY), "frame 4 of 10: position"},
      {"an infinite velocity", Damaged(good, 0, 1, 22, INFINITY), "Bad replay frame 0 of 10: velocity"},
      {"faster than anything", Damaged(good, 5, 0, 18, 5000.0f), "frame 5 of 10: velocity"},
      {"a velocity not a number", Damaged(good, 7, 2, 26, std::nanf("")), "frame 7 of 10: velocity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ztest::WriteFile(world_->k_.file("bad.rpl"), c.file);
    size_t before = world_->k_.LogText().size();
    f = FileOpenRead("bad.rpl");
    EXPECT_FALSE(PhysReplayLoad(f));
    FileClose(&f);
    EXPECT_NE(world_->k_.LogText().find(c.reason, before), std::string::npos);
  }
}

// A frame of a file whose closing byte reads as a crash event: the payload
// it then finds is no crash's, and playback goes on without it.
TEST_F(ReplayRace, AFileWhoseEventListIsDamagedPlaysOn) {
  Record(60);
  file_id f = FileCreate("good.rpl");
  ASSERT_TRUE(PhysReplaySave(f));
  FileClose(&f);
  std::string s = ztest::ReadFile(world_->k_.file("good.rpl"));
  int32_t frame_size;
  memcpy(&frame_size, s.data() + 16, 4);
  size_t end = FrameAt(s, 2) + (size_t)frame_size;
  ASSERT_EQ(s[end], 0) << "frame 2 holds events";
  s[end] = REV_CRASH;
  ztest::WriteFile(world_->k_.file("bad.rpl"), s);
  f = FileOpenRead("bad.rpl");
  ASSERT_TRUE(PhysReplayLoad(f));
  FileClose(&f);
  PhysReplayBegin();
  for (int t = 0; t < 30; t++) PlayAt(t);
  Pose p = PlayAt(18);
  EXPECT_LT(pv::len(pv::sub(p.at[0], poses_[3].at[0])), 0.01f);
}

// A restart begins the recording again: the replay holds the run after it,
// from the restart's frame on, whether the slot index wraps in that run or
// not, and plays it back the same from the ring and from a file.
TEST_F(ReplayRace, ARestartBeginsTheRecordingAgain) {
  const struct {
    int restart_at, after;
    bool wraps;
  } cases[] = {{120, 240, false}, {60000, 30000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restart_at);
    TearDown();
    SetUp();
    std::map<int, Pose> poses;
    auto run = [&](int ticks, float steer) {
      for (int i = 0; i < ticks; i++) {
        int t = PhysicsGetTickCount();
        DriverSetInputs(steer, 1.0f, 0, 0, 0);
        PhysTaskCollide();
        PhysTaskStepObjects();
        if (t % REPLAY_TICKS_PER_FRAME == 0) poses[t] = Now();
        PhysicsAddTick();
      }
    };
    run(c.restart_at, 0.3f);
    Pose before = Now();
    PhysTaskReset();
    ASSERT_GT(pv::len(pv::sub(before.at[0], Now().at[0])), 1.0f) << "the restart put the player back";
    run(c.after, -0.2f);
    PhysTaskPostRace();
    ReplayInfo info = PhysReplayGetInfo();
    EXPECT_EQ(info.wrapped, c.wraps);
    EXPECT_EQ(info.start_tick, c.restart_at);
    int last = c.restart_at + c.after - REPLAY_TICKS_PER_FRAME;  // the frame written at the close
    EXPECT_EQ(info.start_tick + (info.frame_count - (c.wraps ? 0 : 1)) * REPLAY_TICKS_PER_FRAME, last);
    file_id f = FileCreate("restarted.rpl");
    ASSERT_TRUE(PhysReplaySave(f));
    FileClose(&f);
    for (bool from_file : {false, true}) {
      SCOPED_TRACE(from_file ? "from the file" : "from the ring");
      if (from_file) {
        f = FileOpenRead("restarted.rpl");
        ASSERT_TRUE(PhysReplayLoad(f));
        FileClose(&f);
        EXPECT_EQ(PhysReplayGetInfo().start_tick, c.restart_at);
      }
      PhysReplayBegin();
      PhysReplaySeek(-100000.0f);
      EXPECT_EQ(PhysicsGetTickCount(), c.restart_at) << "nothing before the restart";
      float err = 0;
      int worst = -1;
      for (int t = info.start_tick; t < info.start_tick + info.frame_count * REPLAY_TICKS_PER_FRAME;
           t += REPLAY_TICKS_PER_FRAME * 37) {
        Pose p = PlayAt(t);
        for (int k = 0; k < 3; k++) {
          float d = pv::len(pv::sub(p.at[k], poses[t].at[k]));
          if (d > err) err = d, worst = t;
        }
      }
      EXPECT_LT(err, 0.01f) << "worst tick " << worst;
      PhysReplaySetPlayMode(false);
    }
  }
}

}  // namespace
}  // namespace cartest
