/*
 * Brings the toolkit up for each test, drives it frame by frame and takes it down again.
 * UIRunWindow runs the loop, and FrameHook, called from it, feeds in held input, moves the test
 * clock, enforces the frame budget and then calls the test's on_frame. The hook is a plain
 * function, so it finds the running test through UiTest::current, and the clock and held input are
 * static as well. SetUp and TearDown mirror each other closely, and their order matters.
 */
#include "ui_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/mr.h"
#include "platform/video.h"
#include "sound/mixer.h"
#include "sound/mixer_local.h"
#include "sound/sound.h"
#include "test_services.h"
#include "testutil.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/scan.h"

ZTEST_INSTALL_SERVICES(nullptr, nullptr);

namespace uitest {

namespace {

// A sound device that plays nothing and counts the UI clicks asked of it.
int g_clicks = 0;

class ClickMixer : public Mixer {
 public:
  const char* GetName() override { return "Click counter"; }
  const MixerCaps* GetCaps() override { return &caps_; }
  bool Begin() override { return true; }
  // Counts requests by name; the null result means there is no sound object to play.
  Sound* CreateSound(const char* name, int) override {
    if (strcmp(name, "click.sfx") == 0) ++g_clicks;
    return nullptr;
  }
  void Update(const MixerListener&) override {}
  void End() override {}

 private:
  MixerCaps caps_{1, 0, 32};
};

// Returns the number of devices written to out, which is none when there is no room.
int ClickFactory(Mixer** out, int max) {
  if (max < 1) return 0;
  out[0] = new ClickMixer;
  return 1;
}

uint32_t FakeNow() { return UiTest::now_ms; }

// Log lines also go to stderr, where death tests look for them.
int LogToStderr(const char* text) {
  fprintf(stderr, "%s\n", text);
  return 0;
}

void FrameHook() {
  UiTest* t = UiTest::current;
  if (!t) return;
  std::vector<std::function<void()>> held;
  // The list is emptied before its entries run, so an input that posts another adds to a fresh
  // list instead of changing the one being walked.
  held.swap(UiTest::pending);
  for (auto& input : held) input();
  int f = t->frame++;
  UiTest::now_ms += UiTest::ms_per_frame;
  // With a limit of 400, on_frame sees frames 0 to 399; the next call records the failure and ends
  // the loop with kStuck.
  if (f >= t->frame_limit) {
    ADD_FAILURE() << "the run did not end within " << t->frame_limit << " frames";
    UIEndLoop(kStuck);
    return;
  }
  if (t->on_frame) t->on_frame(f);
}

}  // namespace

uint32_t UiTest::ms_per_frame = 16;
uint32_t UiTest::now_ms = 1000;
UiTest* UiTest::current = nullptr;
std::vector<std::function<void()>> UiTest::pending;

void UiTest::Post(const std::function<void()>& input) {
  // Input is queued directly only while a window is current; otherwise it waits for FrameHook.
  if (UIHasBegun() && UICurrentWindow())
    input();
  else
    pending.push_back(input);
}

void UiTest::SetUp() {
  kernel_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{.bg = true, .except = false, .mem = true});
  char cwd[PATH_MAX];
  old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
  // From here on, relative names such as common.res and the dump file resolve inside the kernel's
  // root folder.
  ASSERT_EQ(chdir(kernel_->root().c_str()), 0);
  for (const char* f : {"common.res", "ui.res", "English.lng"})
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
  // Written before OptBegin so that the options are there to be read.
  ztest::WriteFile(kernel_->file("options.def"),
                   "version 1\r\n[GLOBAL]\r\nlanguage English\r\n[SOUND]\r\nmixer 1\r\nquality 0\r\n");
  LogInstallHook(LogToStderr);
  ASSERT_TRUE(ResourceBegin(".", "."));
  ResourceSetLoad("common.res");
  ResourceSetLoad("ui.res");
  OptBegin();
  LangBegin();
  g_clicks = 0;
  // The factory must be in place before SoundBegin, which would otherwise not find the counting
  // mixer.
  MixerSetFactory(ClickFactory);
  ASSERT_TRUE(SoundBegin());
  KeyBegin();
  ScanBegin();
  MouseBegin();
  VideoSettings vs;
  // ZORVO_UI_SHOW=1 presents the frames through SDL (under Xvfb, say).
  vs.headless = getenv("ZORVO_UI_SHOW") == nullptr;
  VideoSetSettings(vs);
  gxBegin();
  mrBegin();
  gxSetMode(VIDEO_640x480x16);
  // These are static, so values left by an earlier test are reset before the toolkit starts using
  // the clock.
  now_ms = 1000;
  ms_per_frame = 16;
  UISetClock(FakeNow);
  UIBegin();
  UISetFrameHook(FrameHook);
  current = this;
}

void UiTest::TearDown() {
  // With current null, a frame hook call during the shutdown returns at once.
  current = nullptr;
  pending.clear();
  unsetenv("ZORVO_UI_DUMP");
  UISetFrameHook(nullptr);
  if (UIHasBegun()) UIEnd();
  UISetClock(nullptr);
  UISetBindingServices(nullptr);
  gxUnsetMode();
  mrEnd();
  gxEnd();
  MouseEnd();
  ScanEnd();
  KeyEnd();
  SoundEnd();
  MixerSetFactory(nullptr);
  LangEnd();
  OptEnd();
  ResourceSetUnload("ui.res");
  ResourceSetUnload("common.res");
  ResourceFreeAll();
  ResourceEnd();
  LogUninstallHook(LogToStderr);
  // Leaves the kernel's folder before the scope that provides it is destroyed.
  EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  kernel_.reset();
}

int UiTest::Run(WidgetWindow* ww, int limit) {
  frame = 0;
  frame_limit = limit;
  return UIRunWindow(ww);
}

// The budget ends the loop inside fn, but the result is whatever fn makes of that, so kStuck comes
// back only if fn passes it on.
int UiTest::RunDialog(const std::function<int()>& fn, int limit) {
  frame = 0;
  frame_limit = limit;
  return fn();
}

int UiTest::Clicks() const { return g_clicks; }

namespace {
constexpr const char* kDumpFile = "ui_dump.txt";
}  // namespace

void UiTest::DumpWidgets() {
  // The variable is set before UIDumpBegin, and the relative name matches the one Dump reads.
  setenv("ZORVO_UI_DUMP", kDumpFile, 1);
  UIDumpBegin();
}

ztest::UiDump UiTest::Dump() {
  ztest::UiDump d;
  if (!ztest::ReadUiDump(kDumpFile, &d)) ADD_FAILURE() << "no whole widget dump in " << kDumpFile;
  return d;
}

uint16_t UiTest::PagePixel(WidgetWindow* ww, int x, int y) {
  uint16_t v;
  // Pixels are 16 bits wide; memcpy reads one without assuming alignment or type. The coordinates
  // are not checked here.
  memcpy(&v, gx_pixel_address(&ww->page, x, y), 2);
  return v;
}

}  // namespace uitest
