// Physics control and the physics task: state machine across the two tasks,
// object stream, packet, tick scheduler, clock formatting, timer statistics.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "phys_test_util.h"
#include "physics/carmgr.h"
#include "physics/checkpt.h"
#include "physics/collide.h"
#include "physics/obstacle.h"
#include "physics/phobroot_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "test_services.h"
#include "useful/options.h"
#include "useful/stream.h"
#include "useful/task.h"

using namespace phystest;
using namespace pv;

namespace {

// Counters sit at file scope because the referee is made by a plain function, so a test holds no
// pointer to the object. They are atomic because a test polls them while the physics may be
// calling the referee from the other task. Race zeroes them for each test.
std::atomic<int> g_end_races{0}, g_begins{0}, g_finishes{0}, g_restarts{0}, g_checkpoints{0};

// EndRace counts and then passes on to Deity::EndRace. The other overrides replace the inherited
// behaviour, so these tests see that a call came and not what a real referee would do with it.
struct CountingDeity : ztest::TestDeity {
  void EndRace() override {
    g_end_races++;
    Deity::EndRace();
  }
  bool Begin() override {
    g_begins++;
    return true;
  }
  void Finish() override { g_finishes++; }
  void Restart() override { g_restarts++; }
  void AddCheckpoint(CheckPoint*) override { g_checkpoints++; }
  // Writes -1 at byte 60 as a marker; the lifecycle test reads it back at the same place in the
  // packet header, which shows that the referee's HUD data reached the reader.
  void FillHud(unsigned char* packet) override { put_i32(packet + 60, -1); }
};

Deity* MakeCounting(const GameOptions*) { return new CountingDeity; }

// Member order matters: options needs the kernel to be up, and so do the input devices. They are
// torn down in reverse, after the destructor body has ended the physics that uses them.
struct Race {
  ztest::KernelScope k;
  OptionsHere options{k};
  InputHere input;
  FlatGround ground;
  explicit Race(bool bg = true) : k(Opts(bg)) {
    // Counters and referee factory must both be in place before PhysicsBegin, so that no call is
    // missed or counted for the previous test.
    g_end_races = g_begins = g_finishes = g_restarts = g_checkpoints = 0;
    ztest::SetTestReferee(MakeCounting);
    PhysTaskSetStaticListName(nullptr);
    GameOptions o;
    o.realism = 2;
    o.damage_on = true;
    PhysicsBegin(&o);
  }
  // A race that was begun is run through to its end, so nothing is left over.
  ~Race() {
    if (finished_) {
      ztest::SetTestReferee(nullptr);
      return;
    }
    // PhysicsEnd stops the program in any state but PHYSICS_DONE, so a race that was only begun is
    // started and stopped first to get there.
    if (PhysicsGetState() == PHYSICS_IDLE && bg_) {
      PhysicsStart();
      PhysicsStop();
    }
    if (PhysicsGetState() == PHYSICS_DONE) PhysicsEnd();
    ztest::SetTestReferee(nullptr);
  }
  bool bg_ = true;
  bool finished_ = false;  // the test ran the race to PhysicsEnd
  static ztest::KernelOptions Opts(bool bg) {
    ztest::KernelOptions o = MemKernel();
    o.bg = bg;
    return o;
  }
  // Returns the record's offset in the message area; -1 remains if PhysicsAddObject sets none.
  int Add(const unsigned char* rec) {
    int off = -1;
    PhysicsAddObject(reinterpret_cast<const PhobData*>(rec), &off);
    return off;
  }
};

// The camera the physics stored in the options after a race.
int SavedCamera() {
  int camera = -1;
  OptGetInt("PHYSICS", "camera", &camera);
  return camera;
}

// The car manager with cars 0..n-1 (its count is what fast mode divides by).
void CarsInManager(int n) {
  // The caller must pair this with CarMgrEnd before asking for another count. With n = 0 the
  // manager is up but empty.
  CarMgrBegin();
  for (int i = 0; i < n; i++) CarMgrRegisterCar(i, nullptr, "d", "zorvo", AI_CAR);
}

}  // namespace

TEST(PhysControl, RaceLifecycleAcrossTasks) {
  Race r(true);
  unsigned char stat[STATIC_DATA_SIZE], ball[OBSTACLE_DATA_SIZE], cp[CHECKPOINT_DATA_SIZE];
  Place pl;
  identity(pl);
  PhobMakeStaticData(stat, pl, 0, P(1, 1, 1));
  PhobMakeObstacleData(ball, 100, 50, P(0, 2, 0), 0, P(1, 1, 1), OBSTACLE_BALL);
  PhobMakeCheckPointData(cp, P(0, 0, 5), P(10, 0, 5));
  // The ball's message takes 52 bytes, the static object's none and the checkpoint's 52, so the
  // offsets run 0, 52, 52 and the total is 104.
  EXPECT_EQ(r.Add(ball), 0);
  EXPECT_EQ(r.Add(stat), 52);
  EXPECT_EQ(r.Add(cp), 52);  // after a record with no message: the same offset
  EXPECT_EQ(PhysicsMessageTotal(), 104);
  EXPECT_TRUE(PhysicsIsPaused());

  PhysicsStart();
  EXPECT_EQ(PhysicsGetState(), PHYSICS_RUNNING);
  EXPECT_EQ(g_begins.load(), 1);
  EXPECT_EQ(g_checkpoints.load(), 1);
  EXPECT_EQ(PhysTaskNumPhobs(), 3);

  // Paused: packets keep coming with the clock standing still.
  unsigned char header[PACKET_HEADER_SIZE];
  PhysicsEvents ev;
  const unsigned char* area = PhysicsGetPacket(header, &ev);
  EXPECT_EQ(get_i32(header + 60), -1);
  EXPECT_EQ(ev.length, 0);
  // Copied out before the packet is released, to be compared with a later packet.
  uint16_t c0 = get_u16(area);
  PhysicsReleasePacket();
  EXPECT_EQ(PhysicsGetTickCount(), 0);
  PhysicsUpdateInput();
  EXPECT_EQ(PhysicsGetInputStep(), 0.01f);  // the clock stands: the smallest step

  PhysicsResume();
  EXPECT_TRUE(ztest::WaitFor([] { return PhysicsGetTickCount() >= 30; }));
  area = PhysicsGetPacket(header, &ev);
  EXPECT_NE(get_u16(area), c0);                     // the ball moved
  // Byte 40 of a message starts its position, so +4 is the height; the ball was created at y = 2.
  EXPECT_LT(get_f(area + 40 + 4), 2.0f);            // falling
  // The checkpoint's message starts at its offset 52, and its x is halfway between the ends at 0
  // and 10.
  EXPECT_NEAR(get_f(area + 52 + 40), 5.0f, 1e-5f);  // the checkpoint's middle
  PhysicsReleasePacket();

  // Compared with a count taken just before, so restarts made earlier in the race don't matter.
  int restarts = g_restarts.load();
  PhysicsReset();
  EXPECT_EQ(PhysicsGetState(), PHYSICS_RUNNING);
  EXPECT_EQ(g_restarts.load(), restarts + 1);

  PhysicsRequestRaceEnd();
  PhysicsRequestRaceEnd();
  ztest::WaitFor([] { return g_end_races.load() != 0; });
  // Two requests must end the race once. The sleep gives a wrong second call time to show up
  // before the count is checked.
  TaskSleep(50);
  EXPECT_EQ(g_end_races.load(), 1);

  PhysicsPostRace();
  EXPECT_EQ(PhysicsGetState(), PHYSICS_POSTRACE);
  EXPECT_EQ(g_finishes.load(), 1);
  EXPECT_TRUE(PhysicsIsPaused());
  PhysicsStop();
  EXPECT_EQ(PhysicsGetState(), PHYSICS_DONE);
  // A race-end request that reaches the hook after the referee is gone is dropped.
  PhysicsRequestRaceEnd();
  PhysicsHook();
  EXPECT_EQ(g_end_races.load(), 1);
  // Set before PhysicsEnd, which stores the camera in the options that SavedCamera reads.
  PhysicsSetCamera(4);
  PhysicsEnd();
  r.finished_ = true;
  EXPECT_EQ(PhysicsGetState(), PHYSICS_IDLE);
  EXPECT_EQ(SavedCamera(), 4);
  std::string log = ztest::ReadFile(r.k.file("timer.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 128);
  EXPECT_NE(log.find("[-64]: "), std::string::npos);
  EXPECT_NE(log.find("[+00]: "), std::string::npos);
}

TEST(PhysControlDeath, BadRecordsAndStates) {
  Race r;
  unsigned char rec[600] = {};
  put_u32(rec, FOURCC("XXXX"));
  put_u32(rec + 4, 8);
  // The type is logged in hex: each 'X' is 0x58. Each death runs in a child process, so the race
  // here stays idle for the checks that follow.
  EXPECT_PHYS_FATAL(r.k, r.Add(rec), "Can't find message size for type 58585858");
  put_u32(rec, PHOB_STAT);
  put_u32(rec + 4, 500);
  EXPECT_PHYS_FATAL(r.k, r.Add(rec), "bad size");
  EXPECT_PHYS_FATAL(r.k, PhysicsReset(), "physics_state == PHYSICS_RUNNING");
  EXPECT_PHYS_FATAL(r.k, PhysicsEnd(), "physics_state == PHYSICS_DONE");
}

TEST(PhysTask, ObjectLimitAndCarCount) {
  Race r;
  MemStream* s = MemStreamCreate(PHYSICS_STREAM_SIZE);
  MemStreamPtr* p = MemStreamOpen(s);
  unsigned char stat[STATIC_DATA_SIZE];
  Place pl;
  identity(pl);
  PhobMakeStaticData(stat, pl, 0, P(1, 1, 1));
  for (int i = 0; i < MAX_PHOBS; i++) {
    // An int goes ahead of each record, and -1 in its place ends the stream.
    MemStreamPutInt(p, 0);
    MemStreamPutBytes(p, stat, sizeof stat);
  }
  MemStreamPutInt(p, -1);
  PhysTaskBegin(s);
  EXPECT_EQ(PhysTaskNumPhobs(), MAX_PHOBS);
  // Cars 0, 1 and 3: the viewer counts up to the first gap.
  PhysTaskRegisterCar(PhysTaskGetPhob(0), 0);
  PhysTaskRegisterCar(PhysTaskGetPhob(1), 1);
  PhysTaskRegisterCar(PhysTaskGetPhob(2), 3);
  // Car 2 is missing, so the count stops at 2, though car 3 can still be found by its number.
  EXPECT_EQ(PhysicsGetCarCount(), 2);
  EXPECT_EQ(FindCar(3), PhysTaskGetPhob(2));
  // Slow motion: 0, 1, 0, 1 ticks from the begin on.
  PhysicsSetSyncMode(PHYSICS_SYNC_SLOMO);
  int seq[4];
  for (int& n : seq) n = PhysTaskSchedule();
  EXPECT_EQ(seq[0], 0);
  EXPECT_EQ(seq[1], 1);
  EXPECT_EQ(seq[2], 0);
  EXPECT_EQ(seq[3], 1);
  // Fast mode: 24 ticks shared by the cars, free of the clock; 0 cars counts as 1.
  PhysicsSetSyncMode(PHYSICS_SYNC_FAST);
  // The division drops the remainder: 24 ticks for 5 cars give 4 each.
  struct Fast {
    int cars, ticks;
  } fast[] = {{3, 8}, {1, 24}, {0, 24}, {5, 4}};
  for (const Fast& f : fast) {
    CarsInManager(f.cars);
    PhysicsSetTickCount(130);  // away from a multiple of 256: no pause
    EXPECT_EQ(PhysTaskSchedule(), f.ticks) << f.cars;
    CarMgrEnd();
  }
  PhysicsSetTickCount(0);
  PhysicsSetSyncMode(PHYSICS_SYNC_NORMAL);
  PhysTaskEnd();

  // One more record than there are slots.
  MemStreamSeek(p, MemStreamTell(p) - 4);
  // The seek went back over the 4-byte -1, so this entry overwrites the terminator and becomes
  // record MAX_PHOBS + 1.
  MemStreamPutInt(p, 0);
  MemStreamPutBytes(p, stat, sizeof stat);
  MemStreamPutInt(p, -1);
  EXPECT_PHYS_FATAL(r.k, PhysTaskBegin(s), "num_phobs < MAX_PHOBS");
  MemStreamClose(p);
  MemStreamFree(s);
}

TEST(PhysTask, EventBlockFills) {
  Race r;
  unsigned char payload[64] = {};
  // 40 events of 24 bytes: 1000 bytes.
  for (int i = 0; i < 40; i++) PhysTaskPostEvent(1, payload, 24);
  // Each event costs one byte more than its payload: 40 * 25 = 1000. Another 24 would reach 1025
  // and is dropped whole, while 22 lands exactly on 1023, which is still allowed.
  ASSERT_EQ(PhysTaskEventLength(), 1000);
  PhysTaskPostEvent(1, payload, 24);  // would pass 1023: dropped
  EXPECT_EQ(PhysTaskEventLength(), 1000);
  PhysTaskPostEvent(2, payload, 22);
  EXPECT_EQ(PhysTaskEventLength(), 1023);
}

TEST(PhysTask, DueTicksTable) {
  struct Case {
    float lag;
    bool network;
    int due;
    bool lag_flag;
    bool resync;
  } cases[] = {
      {0.0f, false, 1, false, false},  {PHYS_TICK_S, false, 2, false, false}, {0.040f, false, 2, true, true},
      {-0.050f, false, 2, true, true}, {-0.010f, false, 0, false, false},     {0.100f, true, 4, true, false},
      {0.040f, true, 3, false, false}, {-0.050f, true, -2, false, false},
  };
  // A lag of zero means one tick is due. Without a network, a large lag either way gives 2 ticks
  // and a resync; with one, the count follows the lag, even down to -2, and no case resyncs.
  for (const Case& c : cases) {
    // Left unset on purpose of the check: PhysTaskDueTicks has to write both flags on every path.
    bool lag, resync;
    EXPECT_EQ(PhysTaskDueTicks(c.lag, c.network, &lag, &resync), c.due) << c.lag << " " << c.network;
    EXPECT_EQ(lag, c.lag_flag) << c.lag;
    EXPECT_EQ(resync, c.resync) << c.lag;
  }
}

TEST(PhysControl, FormatTimeAndTimerStats) {
  struct Case {
    float t;
    bool h;
    const char* text;
  } cases[] = {
      {3599.99f, true, "59:59.99"}, {3600.0f, true, "99:99.99"}, {65.37f, false, "1:05.3"},
      {0.0f, true, "0:00.00"},      {5000.0f, false, "99:99.9"}, {61.5f, true, "1:01.50"},
  };
  // The flag picks hundredths over tenths, and digits are cut, not rounded: 65.37 gives 1:05.3.
  // From 3600 s on, the display is all nines.
  for (const Case& c : cases) EXPECT_STREQ(PhysicsFormatTime(c.t, c.h), c.text) << c.t;

  PhysicsTimerReset();
  // The first 100 ticks are warm-up and go unmeasured, as does the jump from 2584 to 5000. The two
  // measured intervals are 16 ms, which is on time and lands in the middle bin 64, and 100 ms,
  // which is 100 - 16 = 84 late.
  for (int i = 0; i < 100; i++) PhysicsTimerTick(1000 + 16 * i);
  EXPECT_EQ(PhysicsGetTimerStats()->measured, 0);
  PhysicsTimerTick(5000);
  PhysicsTimerTick(5016);
  PhysicsTimerTick(5116);  // 84 ms late: an outlier
  const TimerStats* st = PhysicsGetTimerStats();
  EXPECT_EQ(st->measured, 2);
  EXPECT_EQ(st->histogram[64], 1);
  EXPECT_EQ(st->outliers, 1);
  EXPECT_EQ(st->outlier_sum, 84);
}

TEST(PhysControl, CameraTypesStayInRange) {
  struct Case {
    int in, out;
  } cases[] = {{0, 0}, {12, 12}, {-1, 0}, {13, 12}, {5, 5}};
  for (const Case& c : cases) {
    PhysicsSetCamera(c.in);
    EXPECT_EQ(PhysicsGetCamera(), c.out);
  }
  // The camera outlives this test, which has no Race of its own, so it is put back to 0.
  PhysicsSetCamera(0);
}
