// The joystick on SDL's virtual device, and the force feedback on a fake
// force device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"
#include "platform/sdl_haptic.h"

namespace {

// What the fake force device was told.
struct ForceLog {
  // Indexed by slot: 0 is the x effect and 1 the y effect.
  bool create_fails[2] = {false, false};
  // Takes precedence over create_fails, as CreateConstant looks at it first.
  bool unsupported = false;
  bool start_fails = false;
  // Calls in the order they came. Levels are not listed here but kept in level, so setting a force
  // does not disturb the comparisons of this list.
  std::vector<std::string> calls;
  int16_t level[2] = {0, 0};
};
// The fake device is made by the code under test, and a test never holds a pointer to it. Faults
// are therefore set and calls read through this global, which SetUp resets.
ForceLog g_force;

// Has no state of its own: faults are looked up in g_force at the time of the call, so a test can
// switch one on after the device was opened.
class FakeForce : public ForceDevice {
 public:
  ForceResult CreateConstant(int slot) override {
    g_force.calls.push_back("create" + std::to_string(slot));
    if (g_force.unsupported) return FORCE_UNSUPPORTED;
    return g_force.create_fails[slot] ? FORCE_FAILED : FORCE_OK;
  }
  void Destroy(int slot) override { g_force.calls.push_back("destroy" + std::to_string(slot)); }
  bool Start(int slot) override {
    g_force.calls.push_back("start" + std::to_string(slot));
    return !g_force.start_fails;
  }
  bool Stop(int slot) override {
    g_force.calls.push_back("stop" + std::to_string(slot));
    return true;
  }
  bool SetLevel(int slot, int16_t level) override {
    g_force.level[slot] = level;
    return true;
  }
  void SetAutocenter(bool on) override { g_force.calls.push_back(on ? "center on" : "center off"); }
};

// The joystick is ignored, so whichever device is opened gets a fake.
ForceDevice* OpenFake(SDL_Joystick*) { return new FakeForce; }

// Scales 10000 to 32767. The division cuts towards zero on both sides: 5000 gives 16383 and -2000
// gives -6553.
int16_t LevelOf(int magnitude) { return static_cast<int16_t>(magnitude * 32767 / 10000); }

// A virtual joystick attached before the input modules begin.
class VirtualJoy {
 public:
  // SDL's joystick part must run before a device can be attached; the destructor gives this start
  // back. If attaching fails, index_ is negative.
  explicit VirtualJoy(const char* name = "Test Wheel", int axes = 6, int buttons = 32, int hats = 1) {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_WHEEL;
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.name = name;
    index_ = SDL_JoystickAttachVirtualEx(&d);
  }
  ~VirtualJoy() {
    Detach();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  int index() const { return index_; }
  // The test's own handle, opened on first use, through which it sets axes, hats and buttons.
  SDL_Joystick* Handle() {
    if (!handle_) handle_ = SDL_JoystickOpen(index_);
    return handle_;
  }
  // May be called twice: both members are reset, so the destructor does nothing more for a wheel
  // the test has already pulled out. The handle is closed before the device goes.
  void Detach() {
    if (handle_) SDL_JoystickClose(handle_);
    handle_ = nullptr;
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    index_ = -1;
  }

 private:
  int index_ = -1;
  SDL_Joystick* handle_ = nullptr;
};

// The opener has to be in place before a test creates its InputScope, since the effects are
// created when the joystick begins. Hence SetUp installs it and the tests create the scope in
// their bodies.
class Joy : public testing::Test {
 protected:
  void SetUp() override {
    g_force = ForceLog{};
    ForceSetOpener(OpenFake);
  }
  void TearDown() override { ForceSetOpener(nullptr); }
};

// With no device, the force calls must be harmless and reach no force device at all.
TEST_F(Joy, NoDeviceNoJoystick) {
  ztest::InputScope scope;
  EXPECT_FALSE(JoyIsPresent());
  EXPECT_FALSE(JoyHasForce());
  JoyState s;
  EXPECT_FALSE(JoyPoll(&s));
  JoyEnableForce(true);
  JoySetForce(1, 1, 1);
  EXPECT_TRUE(g_force.calls.empty());
}

TEST_F(Joy, AxesButtonsAndHatAreMapped) {
  VirtualJoy vj;
  ASSERT_GE(vj.index(), 0) << SDL_GetError();
  ztest::InputScope scope;
  ASSERT_TRUE(JoyIsPresent());
  SDL_Joystick* j = vj.Handle();
  struct AxisCase {
    Sint16 sdl;
    float want;
  } axes[] = {{-32768, -1.0f}, {0, 0.0f}, {32767, 32767.0f / 32768.0f}, {16384, 0.5f}, {-16384, -0.5f}};
  for (const AxisCase& c : axes) {
    // Only the odd axes get the value and the even ones rest at 0, so a swapped or shifted axis is
    // noticed. The divisor is 32768, which makes the lowest value exactly -1 and the highest just
    // under 1.
    for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(j, a, a % 2 ? c.sdl : 0);
    JoyState s;
    ASSERT_TRUE(JoyPoll(&s));
    for (int a = 0; a < 6; ++a) EXPECT_FLOAT_EQ(s.axis[a], a % 2 ? c.want : 0.0f) << "axis " << a;
  }
  // The directions count clockwise from 1 for up. A diagonal takes the direction before it on the
  // circle: right-up is 1, left-down 3 and left-up 4.
  struct HatCase {
    Uint8 hat;
    int pov;
  } hats[] = {{SDL_HAT_CENTERED, 0}, {SDL_HAT_UP, 1},   {SDL_HAT_RIGHTUP, 1}, {SDL_HAT_RIGHT, 2},
              {SDL_HAT_DOWN, 3},     {SDL_HAT_LEFT, 4}, {SDL_HAT_LEFTUP, 4},  {SDL_HAT_LEFTDOWN, 3}};
  for (const HatCase& c : hats) {
    SDL_JoystickSetVirtualHat(j, 0, c.hat);
    JoyState s;
    ASSERT_TRUE(JoyPoll(&s));
    EXPECT_EQ(s.pov, c.pov) << int(c.hat);
  }
  for (int b : {0, 7, 31}) SDL_JoystickSetVirtualButton(j, b, SDL_PRESSED);
  JoyState s;
  ASSERT_TRUE(JoyPoll(&s));
  for (int b = 0; b < 32; ++b) EXPECT_EQ(s.button[b], (b == 0 || b == 7 || b == 31) ? 1 : 0) << b;
}

// All ones in the low 16 bits or in all 32 means centred. Other angles match in / 9000 + 1 in
// whole numbers: 8999 gives 1, 9000 gives 2 and 35999 gives 4.
TEST(JoyPov, FromHundredths) {
  struct Case {
    unsigned in;
    int pov;
  } cases[] = {{0xFFFF, 0}, {0xFFFFFFFF, 0}, {0, 1},     {4500, 1}, {8999, 1},
               {9000, 2},   {18000, 3},      {27000, 4}, {35999, 4}};
  for (const Case& c : cases) EXPECT_EQ(JoyPovFromHundredths(c.in), c.pov) << c.in;
}

// The device has two axes, three buttons and no hat. The last axis and button that exist are
// moved, and what comes after them must read as 0.
TEST_F(Joy, MissingAxesAndButtonsReadAsRest) {
  VirtualJoy vj("Pedals", 2, 3, 0);
  ztest::InputScope scope;
  ASSERT_TRUE(JoyIsPresent());
  SDL_JoystickSetVirtualAxis(vj.Handle(), 1, -32768);
  SDL_JoystickSetVirtualButton(vj.Handle(), 2, SDL_PRESSED);
  JoyState s;
  ASSERT_TRUE(JoyPoll(&s));
  EXPECT_FLOAT_EQ(s.axis[1], -1.0f);
  for (int a = 2; a < 6; ++a) EXPECT_FLOAT_EQ(s.axis[a], 0.0f);
  EXPECT_EQ(s.button[2], 1);
  EXPECT_EQ(s.button[3], 0);
  EXPECT_EQ(s.pov, 0);
}

TEST_F(Joy, RemovalAndArrival) {
  VirtualJoy vj;
  ztest::InputScope scope;
  ASSERT_TRUE(JoyIsPresent());
  vj.Detach();
  JoyState s;
  EXPECT_FALSE(JoyPoll(&s));  // gone before the pump has heard of it
  WinPumpMessages();
  EXPECT_FALSE(JoyIsPresent());
  EXPECT_FALSE(JoyPoll(&s));
  JoyEnableForce(true);  // asked for while no device is there
  VirtualJoy again("Second Wheel");
  WinPumpMessages();
  ASSERT_TRUE(JoyIsPresent());
  EXPECT_TRUE(JoyPoll(&s));
  // The new device got its effects, started because force is on.
  const std::vector<std::string> want = {"center on", "create0", "create1",    "destroy0", "destroy1", "center on",
                                         "create0",   "create1", "center off", "start0",   "start1"};
  // The first five calls belong to the first wheel, from its start to its removal. Switching the
  // force on without a device added no call, but it was remembered, so "center off" and the two
  // starts follow the creation for the second wheel.
  EXPECT_EQ(g_force.calls, want);
}

TEST_F(Joy, ForceOnTwoAxes) {
  VirtualJoy vj;
  ztest::InputScope scope;
  ASSERT_TRUE(JoyHasForce());
  JoySetForce(0.5f, 0.5f, 0.0f);  // force still off: nothing
  EXPECT_EQ(g_force.level[0], 0);
  g_force.calls.clear();
  JoyEnableForce(true);
  JoyEnableForce(true);  // no change: nothing again
  EXPECT_EQ(g_force.calls, (std::vector<std::string>{"center off", "start0", "start1"}));
  // The rows build on each other, because z counts only by its change and is added to y: going
  // from 0 to 0.2 gives 2000 once, then 0. Forces are limited to 10000 either way before they
  // become whole numbers, so 1e30 is no problem, and -0.00005 * 10000 = -0.5 is cut to 0.
  struct Step {
    float x, y, z;
    int mx, my;
  } steps[] = {
      {0.5f, 0.0f, 0.0f, 5000, 0},        {0.5f, 0.0f, 0.0f, 5000, 0},   {0.0f, 0.0f, 0.2f, 0, 2000},
      {0.0f, 0.0f, 0.2f, 0, 0},  // z: only its change, once
      {1.5f, -3.0f, 0.2f, 10000, -10000}, {-0.00005f, 0.0f, 0.2f, 0, 0}, {1e30f, -1e30f, 0.2f, 10000, -10000},
  };
  for (const Step& s : steps) {
    JoySetForce(s.x, s.y, s.z);
    EXPECT_EQ(g_force.level[0], LevelOf(s.mx)) << s.x;
    EXPECT_EQ(g_force.level[1], LevelOf(s.my)) << s.y;
  }
  // Cleared so that the list holds only what switching off does: the centring spring returns
  // before the effects stop.
  g_force.calls.clear();
  JoyEnableForce(false);
  EXPECT_EQ(g_force.calls, (std::vector<std::string>{"center on", "stop0", "stop1"}));
}

TEST_F(Joy, FakeYWheelGetsOnlyAnXEffectThatFeelsYAndZ) {
  VirtualJoy vj("Microsoft SideWinder Force Feedback Wheel");
  ztest::InputScope scope;
  EXPECT_NE(scope.LogText().find("Controller fakes y-axis"), std::string::npos);
  EXPECT_EQ(g_force.calls, (std::vector<std::string>{"center on", "create0"}));
  JoyEnableForce(true);
  // One effect has to carry all three: mx is x plus the changes of y and z. The first row gives
  // 0.1 + 0.3 = 0.4, and the last gives 0.1 + (0 - 0.3) = -0.2, so the order of the rows matters.
  struct Step {
    float x, y, z;
    int mx;
  } steps[] = {
      {0.1f, 0.3f, 0.0f, 4000},  // x + change of y
      {0.1f, 0.3f, 0.0f, 1000},
      {0.1f, 0.3f, 0.2f, 3000},  // + change of z
      {0.1f, 0.0f, 0.2f, -2000},
  };
  for (const Step& s : steps) {
    JoySetForce(s.x, s.y, s.z);
    EXPECT_EQ(g_force.level[0], LevelOf(s.mx)) << s.x << " " << s.y << " " << s.z;
  }
  EXPECT_EQ(g_force.level[1], 0);
}

// Only the effects that exist are started and stopped.
TEST_F(Joy, EachEffectIsCheckedBeforeUse) {
  // Set before the scope is created, because that is when the effects are made.
  g_force.create_fails[0] = true;
  VirtualJoy vj;
  ztest::InputScope scope;
  EXPECT_NE(scope.LogText().find("Couldn't create x effect (DIERR_GENERIC)"), std::string::npos);
  EXPECT_TRUE(JoyHasForce());
  g_force.calls.clear();
  g_force.start_fails = true;
  JoyEnableForce(true);
  // The x effect was never created, so it is neither started nor reported as failing to start. One
  // effect is enough for JoyHasForce.
  EXPECT_EQ(g_force.calls, (std::vector<std::string>{"center off", "start1"}));
  EXPECT_NE(scope.LogText().find("Couldn't start y effect"), std::string::npos);
  EXPECT_EQ(scope.LogText().find("Couldn't start x effect"), std::string::npos);
  // A failed start does not stop the level from being sent to the y effect; slot 0 stays
  // untouched.
  JoySetForce(0.7f, 0.4f, 0.0f);
  EXPECT_EQ(g_force.level[0], 0);
  EXPECT_EQ(g_force.level[1], LevelOf(4000));
}

TEST_F(Joy, DeviceWithoutConstantForce) {
  g_force.unsupported = true;
  VirtualJoy vj;
  ztest::InputScope scope;
  EXPECT_TRUE(JoyIsPresent());
  EXPECT_FALSE(JoyHasForce());
  EXPECT_EQ(scope.LogText().find("effect ("), std::string::npos);  // not implemented: no report
  g_force.calls.clear();
  // Without effects not even the centring is switched, so the list stays empty.
  JoyEnableForce(true);
  JoySetForce(1, 1, 1);
  EXPECT_TRUE(g_force.calls.empty());
}

}  // namespace
