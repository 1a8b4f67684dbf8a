// The hardware mixer kind: it never begins on this platform (no primary
// buffer, no 3D listener), and its sounds' millibel and status rules.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "sound/ds.h"
#include "sound/mixer_local.h"
#include "sound_stack.h"

using snd::Stack;

TEST(DSMixer, NeverBegins) {
  Stack stack;
  DSMixer headless(nullptr, "Card");
  EXPECT_FALSE(headless.Begin());
  EXPECT_NE(stack.LogText().find("DirectSoundCreate fails! (DSERR_NODRIVER)"), std::string::npos);
  AudioUseManualDevice(true);
  DSMixer card(nullptr, "Card");
  EXPECT_FALSE(card.Begin());
  EXPECT_FALSE(card.GetDS());
  AudioUseManualDevice(false);
  EXPECT_NE(stack.LogText().find("init_directsound(): Can't get primary buffer. (DSERR_UNSUPPORTED)"),
            std::string::npos)
      << stack.LogText();
  EXPECT_EQ(card.GetCaps()->voices_3d, 0);
  EXPECT_EQ(card.CreateSound("engine0.sfx", LOC_HARDWARE3D), nullptr);  // no listener
  // The list never keeps it.
  snd::g_next_mixers = {new DSMixer(nullptr, "Card")};
  MixerSetFactory(snd::NextMixersFactory);
  MixerBegin(true);
  EXPECT_EQ(MixerCount(), 1);
  MixerEnd(true);
}

TEST(DSMixer, MillibelsAndRates) {
  struct Vol {
    float amp;
    int mb;
  } vols[] = {{1.0f, 0},      {0.5f, -1000},  {0.25f, -2000}, {0.005f, -10000}, {0.0f, -10000}, {0.01f, -10000},
              {0.02f, -9643}, {0.06f, -5058}, {0.07f, -3836}, {2.0f, 0},        {-1.0f, -10000}};
  for (const Vol& v : vols) EXPECT_EQ(DSVolumeToMb(v.amp), v.mb) << v.amp;
  struct Pan {
    float pan;
    int mb;
  } pans[] = {{-0.5f, -1000}, {0.5f, 1000}, {0.0f, 0}, {1.0f, 10000}, {-1.0f, -10000}};
  for (const Pan& p : pans) EXPECT_EQ(DSPanToMb(p.pan), p.mb) << p.pan;
  EXPECT_EQ(DSFrequencyHz(22050, 0.001f), 100);
  EXPECT_EQ(DSFrequencyHz(22050, 10.0f), 100000);
  EXPECT_EQ(DSFrequencyHz(22050, 1.5f), 33075);
  EXPECT_STREQ(DSErrorName(DSERR_BUFFERLOST), "DSERR_BUFFERLOST");
  EXPECT_STREQ(DSErrorName(12345), "<unknown>");
}

TEST(DSMixer, SoundStatusRules) {
  Stack stack;
  MixerSetEffectsVolume(1.0f);
  DSMixer mixer(nullptr, "Card");
  mixer.my_ds = true;  // as if the device had opened
  DSound2D s("click.sfx", LOC_SOFTWARE, &mixer);
  ASSERT_TRUE(s.Ok());
  s.SetVolume(0.5f);
  EXPECT_EQ(s.Buffer()->volume_mb, -1000);
  s.SetPanning(-0.5f);
  EXPECT_EQ(s.Buffer()->pan_mb, -1000);
  s.SetFrequency(0.001f);
  EXPECT_EQ(s.Buffer()->hz, 100);
  // A one-shot whose position still reads 0 counts as playing for seven polls.
  s.Play();
  for (int i = 0; i < 7; i++) EXPECT_EQ(s.GetStatus(), SS_PLAYING) << "poll " << i;
  EXPECT_EQ(s.GetStatus(), SS_STOPPED);
  // Muting a one-shot keeps its volume aside; unmuting gives it back.
  s.Play();
  s.SetVolume(1.0f);
  s.Mute();
  EXPECT_EQ(s.GetStatus(), SS_MUTED);
  EXPECT_EQ(s.Buffer()->volume_mb, -10000);
  s.SetVolume(0.25f);  // only saved while muted
  EXPECT_EQ(s.Buffer()->volume_mb, -10000);
  s.UnMute();
  EXPECT_EQ(s.status, SS_PLAYING);
  EXPECT_EQ(s.Buffer()->volume_mb, -2000);
  EXPECT_FATAL(stack, s.UnMute(), "DSecondarySound::UnMute() called, but I was SS_PLAYING?!?!");
  // A looped sound stops its buffer while muted and plays on after.
  s.PlayLooping();
  s.Mute();
  EXPECT_FALSE(s.Buffer()->playing);
  s.UnMute();
  EXPECT_TRUE(s.Buffer()->playing);
  EXPECT_EQ(s.GetStatus(), SS_PLAYING);
  s.Stop();
  EXPECT_EQ(s.GetStatus(), SS_STOPPED);
  s.UnMute();  // stopped: nothing
  EXPECT_EQ(s.GetStatus(), SS_STOPPED);
  EXPECT_FATAL(stack, s.Set3D(nullptr, nullptr), "DSecondarySound::Set3D:");
  mixer.my_ds = false;
}
