// The mixer list, the SOUND options, and starting sound on the chosen device.
#include <gtest/gtest.h>

#include "sound/mixer.h"
#include "sound/mixer_local.h"
#include "sound/softmxr.h"
#include "sound/sound.h"
#include "sound/sound_local.h"
#include "sound_stack.h"
#include "testutil.h"
#include "useful/options.h"
#include "useful/resource.h"

using snd::FakeMixer;
using snd::Stack;

namespace {

// These tests cover how the device list is built, how the options are corrected and saved, and
// what starting sound does when a device is missing, fails or works. The order matters: a Stack
// supplies the options, Offer hands over the devices for the factory to return, and only then does
// MixerBegin or SoundBegin build the list. Index 0 is the silent device, so "mixer 1" means the
// first device offered. Tests that skip Offer and start sound get the software mixer there
// instead.
void Offer(std::vector<Mixer*> m) {
  snd::g_next_mixers = std::move(m);
  MixerSetFactory(snd::NextMixersFactory);
}

}  // namespace

TEST(MixerList, RefusesBogusAndSurplusDevices) {
  Stack stack;
  std::vector<Mixer*> offer = {new FakeMixer("Dream 9407, Rev B"), new FakeMixer("Dream 9407 Rev C"),
                               new FakeMixer("Broken", false)};
  for (int i = 0; i < 6; i++) offer.push_back(new FakeMixer(("Card " + std::to_string(i)).c_str()));
  Offer(offer);
  MixerBegin(true);
  // Nine devices are offered. The list holds the silent one, Rev C and Cards 0 to 3; Cards 4 and 5
  // find it full, and the other two are refused.
  ASSERT_EQ(MixerCount(), 6);
  EXPECT_EQ(MixerGet(0)->GetCaps()->software_preferred, 0);  // the silent device first
  EXPECT_EQ(MixerGet(0)->CreateSound("click.sfx", LOC_SOFTWARE), nullptr);
  EXPECT_STREQ(MixerGet(1)->GetName(), "Dream 9407 Rev C");
  // The silent device and Rev C take the first two places, so Card 0 is at index 2.
  for (int i = 2; i < 6; i++) EXPECT_EQ(MixerGet(i)->GetName(), "Card " + std::to_string(i - 2));
  // Each added device was begun and ended once, to see that it works.
  auto* card = static_cast<FakeMixer*>(MixerGet(2));
  EXPECT_EQ(card->begun, 1);
  EXPECT_EQ(card->ended, 1);
  MixerEnd(true);
  EXPECT_EQ(MixerCount(), 0);
  std::string log = stack.LogText();
  EXPECT_NE(log.find("tossing bogus mixer: Dream 9407, Rev B"), std::string::npos) << log;
  EXPECT_NE(log.find("too many sound devices: Card 4"), std::string::npos);
  EXPECT_NE(log.find("too many sound devices: Card 5"), std::string::npos);
  EXPECT_EQ(log.find("Broken"), std::string::npos);  // dropped without a report
}

TEST(MixerList, OptionsAreHeldToTheirRanges) {
  // A volume out of range goes to the nearer end, 3.0 to 1.0, but a quality out of range falls
  // back to 0, so 7 becomes 0 and not 2. A mixer number without a device selects the silent one.
  struct Case {
    const char* options;
    int devices;  // offered besides the silent one
    int selected, quality;
    float volume;
  } cases[] = {
      {"mixer 1\r\neffects_volume -0.5\r\nquality 7\r\n", 1, 1, 0, 0.0f},
      {"mixer 1\r\neffects_volume 3.0\r\nquality 2\r\n", 0, 0, 2, 1.0f},  // no device: silent
      {"mixer -2\r\neffects_volume 0.25\r\nquality -1\r\n", 1, 0, 0, 0.25f},
      {"quality 1\r\n", 1, 0, 1, 1.0f},  // built-in values for the rest
  };
  for (const Case& c : cases) {
    Stack stack(c.options);
    std::vector<Mixer*> offer;
    for (int i = 0; i < c.devices; i++) offer.push_back(new FakeMixer("Card"));
    Offer(offer);
    MixerBegin(true);
    EXPECT_EQ(MixerCount(), 1 + c.devices) << c.options;
    EXPECT_EQ(MixerSelected(), c.selected) << c.options;
    EXPECT_EQ(MixerGetQuality(), c.quality) << c.options;
    EXPECT_FLOAT_EQ(MixerGetEffectsVolume(), c.volume) << c.options;
    // Changed after the start so that the value read back below can only have been saved by
    // MixerEnd.
    MixerSetEffectsVolume(0.6f);
    MixerEnd(true);
    float v = -1;
    // -1 is no valid result, so an option that was never written fails the checks.
    int q = -1, sel = -1;
    OptGetFloat("SOUND", "effects_volume", &v);
    OptGetInt("SOUND", "quality", &q);
    OptGetInt("SOUND", "mixer", &sel);
    EXPECT_FLOAT_EQ(v, 0.6f);
    EXPECT_EQ(q, c.quality);
    // The corrected number is what gets saved: "mixer 1" with no device offered is stored as 0.
    EXPECT_EQ(sel, c.selected);
  }
  Stack stack;
  MixerSetQuality(9);
  EXPECT_EQ(MixerGetQuality(), 0);
  MixerSetEffectsVolume(-1.0f);
  EXPECT_EQ(MixerGetEffectsVolume(), 0.0f);
  EXPECT_STREQ(MixerLocationName(LOC_SOFTWARE), "LOC_SOFTWARE");
}

TEST(SoundFront, SilentDeviceWhenNoOutputIsUsable) {
  Stack stack("mixer 1\r\n");
  Offer({});
  // Having no output is no failure: sound starts on the silent device, and creating a sound simply
  // gives null.
  EXPECT_TRUE(SoundBegin());
  EXPECT_EQ(MixerCount(), 1);
  EXPECT_EQ(MixerSelected(), 0);
  EXPECT_EQ(SoundCreate2D("click.sfx", SNDCLASS_UI), nullptr);
  SoundPlayOnce("click.sfx", SNDCLASS_UI);  // nothing
  SoundClick();
  EXPECT_EQ(SoundManager::Global()->OneShotCount(), 0);
  SoundEnd();
  EXPECT_FALSE(sound_has_begun());
}

TEST(SoundFront, FailedBeginGoesOnSilently) {
  Stack stack("mixer 1\r\n");
  auto* m = new FakeMixer("Flaky card");
  // The first begin, made while the list is built, succeeds, so the card is listed and selected;
  // the one made for real use then fails.
  m->fail_after_probe = true;  // passes the list's probe, then fails
  Offer({m});
  EXPECT_FALSE(SoundBegin());
  // Sound counts as begun even though SoundBegin returned false, so SoundEnd is still due, and
  // pausing or resuming in between must do no harm.
  EXPECT_TRUE(sound_has_begun());
  EXPECT_EQ(MixerSelected(), 1);  // the user's choice is kept for next time
  EXPECT_EQ(SoundCreate2D("click.sfx", SNDCLASS_UI), nullptr);
  SoundPause();
  SoundResume();
  SoundEnd();
  EXPECT_FALSE(sound_has_begun());
  EXPECT_NE(stack.LogText().find("Flaky card did not begin"), std::string::npos) << stack.LogText();
}

TEST(SoundFront, RestartKeepsTheList) {
  Stack stack("mixer 1\r\n");
  auto* m = new FakeMixer("Card");
  Offer({m});
  ASSERT_TRUE(SoundBegin());
  EXPECT_EQ(m->begun, 2);  // probed, then begun by the manager
  SoundRestart();
  EXPECT_TRUE(sound_has_begun());
  EXPECT_EQ(MixerGet(1), m);
  // One more begin, not two: the restart ends the device and begins it again without probing,
  // because the list is kept. The second end is the restart's; the first belonged to the probe.
  EXPECT_EQ(m->begun, 3);
  EXPECT_EQ(m->ended, 2);
  SoundEnd();
  SoundRestart();  // not begun: nothing
  EXPECT_FALSE(sound_has_begun());
}

TEST(SoundFront, SoftwareMixerRunsHeadless) {
  Stack stack("mixer 1\r\nquality 2\r\nfidelity 1\r\n");
  ASSERT_TRUE(SoundBegin());
  ASSERT_EQ(MixerCount(), 2);
  EXPECT_EQ(MixerGet(1)->GetCaps()->software_preferred, 1);
  EXPECT_STREQ(MixerGet(1)->GetName(), "?!?");  // no language loaded in this test
  SoundClick();                                 // a short one-shot through the silent substitute device
  SoundManager* mgr = SoundManager::Global();
  EXPECT_EQ(mgr->OneShotCount(), 1);
  Stack::WaitTicks(8);
  EXPECT_EQ(mgr->OneShotCount(), 0);
  Point3D pos{3, 0, 0}, vel{0, 0, 0};
  GameSound3D* squeal = SoundCreate3D("squeal.sfx", SNDCLASS_TIRESQUEAL, &vel, &pos);
  ASSERT_NE(squeal, nullptr);
  // Looped, so it is sure to be still playing when its status is read three ticks later.
  squeal->RequestPlay(true);
  Stack::WaitTicks(3);
  EXPECT_EQ(GameSoundAccess::Voice(squeal)->GetStatus(), SS_PLAYING);
  delete squeal;
  SoundEnd();
}

TEST(SoundFront, MissingSampleIsFatalOnTheSoftwareMixer) {
  Stack stack("mixer 1\r\n");
  SfxInfo info;
  // A missing sample stops the program, unlike the malformed one in the next test, which gives
  // null and a log line.
  EXPECT_FATAL(stack, SoundResLoad("nosuch.sfx", &info), "Couldn't find sound nosuch.sfx");
  const void* res = SoundResLoad("click.sfx", &info);
  ASSERT_NE(res, nullptr);
  // A loaded sample belongs to the caller until it is handed back here.
  SoundResFree(res);
}

TEST(SoundFront, MalformedSampleIsRefusedWithAReason) {
  Stack stack("mixer 1\r\n");
  // A single-resource file whose data size claims more than it holds.
  std::vector<uint8_t> payload = {0x00, 0x10, 0x00, 0x00};  // 4096 bytes
  payload.resize(22 + 100);
  std::vector<uint8_t> file = ResourceSingleImage(RES_TAG("SFX0"), 1, payload.data(), payload.size());
  ztest::WriteFile(stack.Root() + "/bad.sfx", std::string(file.begin(), file.end()));
  SfxInfo info;
  // With the leading asterisk the name leads to the file just written to the stack's root.
  EXPECT_EQ(SoundResLoad("*bad.sfx", &info), nullptr);
  EXPECT_NE(stack.LogText().find("Bad sound *bad.sfx: data size 4096 does not fit in 122 bytes"), std::string::npos)
      << stack.LogText();
}

TEST(SoundFront, LowFidelityMixesEightBit) {
  struct Case {
    const char* options;
    bool eight_bit;
  } cases[] = {{"mixer 1\r\nfidelity 0\r\n", true}, {"mixer 1\r\nfidelity 1\r\n", false}, {"mixer 1\r\n", false}};
  for (const Case& c : cases) {
    // A new stack for each case, as the fidelity option has to be there before SoundBegin.
    Stack stack(c.options);
    ASSERT_TRUE(SoundBegin());
    // Gives null if the selected device is of another type, such as the silent one, so a failed
    // selection is caught before output_8bit is read.
    auto* m = dynamic_cast<SoftwareMixer*>(MixerGet(MixerSelected()));
    ASSERT_NE(m, nullptr);
    // Only an explicit fidelity 0 mixes in 8 bits; with the option left out, the output is 16-bit.
    EXPECT_EQ(m->output_8bit, c.eight_bit) << c.options;
    SoundEnd();
  }
}
