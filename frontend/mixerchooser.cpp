// The sound output chooser of the sound page.
#include <cstdio>

#include "frontend/options.h"
#include "sound/sound_api.h"

// Offers the sound mixers as radio buttons, switches to a newly picked one and restarts the sound,
// and shows the bound window group only while the running mixer prefers software.
MixerChooser::MixerChooser(int* chosen, int* group) : chosen_(chosen), running_(MixerSelected()), group_(group) {
  *chosen_ = running_;
}

void MixerChooser::Attach() {
  int n = MixerCount();
  if (n > MIXER_MAX) n = MIXER_MAX;
  for (int i = 0; i < n; i++) snprintf(names_[i], sizeof names_[i], "%s", MixerName(i));
  std::vector<UIItem> items;
  for (int i = 0; i < n; i++) items.push_back(UIItem(ITEM_RADIO, 0, 70, 250 + 18 * i, 0, 0, names_[i], i, chosen_, 8));
  items.push_back(UIItem());
  AddItems(items.data());
}

void MixerChooser::Open() {
  AddNotify(0, chosen_, 4);
  // Called by hand once, so that the group's visibility is right before the first change.
  Notify(0, chosen_);
}

void MixerChooser::Close() { RemoveNotify(chosen_); }

void MixerChooser::Notify(int, void*) {
  // An index outside the mixer list falls back to the running mixer, so no switch follows.
  if (*chosen_ < 0 || *chosen_ >= MixerCount()) *chosen_ = running_;
  if (*chosen_ != running_) {
    running_ = *chosen_;
    MixerSelect(running_);
    SoundRestart();
  }
  bool software = MixerPrefersSoftware(running_);
  if (!Window()) return;
  if (software)
    UIWindowShowGroup(Window(), (uint32_t)*group_);
  else
    UIWindowHideGroup(Window(), (uint32_t)*group_);
}
