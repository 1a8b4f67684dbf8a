// engine_runup <Data folder> <out.wav> [seconds]
//
// Plays a synthesized engine from idle up to the red line and back, through
// the sound manager and the software mixer, and writes what the mixer made
// to a 22050 Hz stereo WAV file. The car is a stand-in that only gives rpm
// and throttle; the listener sits in it (the viewed car's layers play).
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/engine.h"
#include "sound/mixer_local.h"
#include "sound/softmxr.h"
#include "sound/sound.h"
#include "sound/soundcar.h"
#include "sound/soundmgr.h"
#include "sound/soundworld.h"
#include "sound/wavfile.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/task.h"

// The run-up's car is the viewed car and the player's car.
int RunupCar() { return 0; }

namespace {

// The software mixer with its output going into memory, one tick's worth of
// frames per update, instead of into the wave output.
class CaptureMixer : public SoftwareMixer {
 public:
  bool Begin() override {
    MakeBag();
    output_8bit = false;
    return true;
  }
  void End() override { FreeBag(); }
  void Update(const MixerListener&) override {
    due += 22050.0 / 62.5;
    int frames = int(due);
    due -= frames;
    size_t at = pcm.size();
    pcm.resize(at + size_t(frames) * 2);
    MixRegion(pcm.data() + at, uint32_t(frames * 4));
  }
  std::vector<int16_t> pcm;
  double due = 0;
};

CaptureMixer* g_capture = nullptr;

int CaptureFactory(Mixer** out, int max) {
  if (max < 1) return 0;
  out[0] = g_capture = new CaptureMixer();
  return 1;
}

class RunUpCar : public SoundCar {
 public:
  float GetRPM() override { return rpm; }
  float GetThrottle() override { return throttle; }
  const char* GetBaseName() override { return "engine"; }
  int GetCarNumber() override { return 0; }
  const Point3D* GetVelocity() override { return &velocity; }
  const Point3D* GetPosition() override { return &position; }
  float rpm = 850, throttle = 0;
  Point3D velocity{0, 0, 0}, position{0, 0.5f, 1.5f};  // the engine ahead of the driver
};

bool WriteWav(const char* path, const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> v = WavImage(pcm, 2, 22050);
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(v.data(), 1, v.size(), f) == v.size();
  return fclose(f) == 0 && ok;
}

// rpm and throttle over the run: idle, full throttle to the red line, a
// moment on the limiter, lift off, idle again.
void Profile(double t, double total, float* rpm, float* throttle) {
  double k = total / 8.0;
  double idle = 850, red = 7600;
  if (t < 1.0 * k) {
    *rpm = float(idle + 25 * std::sin(t * 7));
    *throttle = 0;
  } else if (t < 5.0 * k) {
    double x = (t - 1.0 * k) / (4.0 * k);
    *rpm = float(idle + (red - idle) * (1 - std::pow(1 - x, 1.6)));
    *throttle = 1;
  } else if (t < 5.6 * k) {
    *rpm = float(red - 150 * std::fabs(std::sin((t - 5 * k) * 40)));
    *throttle = 1;
  } else if (t < 7.0 * k) {
    double x = (t - 5.6 * k) / (1.4 * k);
    *rpm = float(red - (red - 900) * (1 - std::pow(1 - x, 2.2)));
    *throttle = 0;
  } else {
    *rpm = float(idle);
    *throttle = 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: engine_runup <Data folder> <out.wav> [seconds]\n");
    return 2;
  }
  double seconds = argc == 4 ? atof(argv[3]) : 8.0;
  if (!(seconds >= 1.0 && seconds <= 60.0)) {
    fprintf(stderr, "engine_runup: seconds must be 1..60\n");
    return 2;
  }
  // The output path is taken before moving into the Data folder.
  std::string out_path = argv[2];
  if (out_path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) out_path = std::string(cwd) + "/" + out_path;
  }
  const char* out = out_path.c_str();
  if (chdir(argv[1]) != 0) {
    fprintf(stderr, "engine_runup: no folder %s\n", argv[1]);
    return 2;
  }
  char root[] = "/tmp/zorvo-runup-XXXXXX";
  if (!mkdtemp(root)) return 2;
  FileSetRoot(root);  // the log goes there
  KernelOptions k;
  k.exceptions = false;
  k.heap_bytes = 64 << 20;
  k.input = false;
  KernelBegin(k);
  ResourceBegin(".", root);
  ResourceSetLoad("common.res");
  OptBegin();
  OptSetInt("SOUND", "mixer", 1);
  OptSetInt("SOUND", "quality", 2);
  MixerSetFactory(CaptureFactory);
  SoundWorldServices world{};
  world.WorldGetFocusCar = RunupCar;
  world.WorldGetPlayerCar = RunupCar;
  SoundSetWorld(world);
  if (!SoundBegin() || !g_capture) {
    fprintf(stderr, "engine_runup: sound did not begin\n");
    return 1;
  }
  static Place place;
  static Point3D lvel{0, 0, 0};
  MatrixIdentity(&place);
  place.origin = {0, 0, 0};
  SoundListener li{0, &place, &lvel};
  SoundSetListener(&li);
  RunUpCar car;
  EngineSound* engine = SoundCreateEngine(&car);
  if (!engine) {
    fprintf(stderr, "engine_runup: no engine sound\n");
    return 1;
  }
  SoundManager* mgr = SoundManager::Global();
  size_t start = g_capture->pcm.size();
  int last = mgr->TickCount();
  while (double(g_capture->pcm.size() - start) / 2 < seconds * 22050) {
    double t = double(g_capture->pcm.size() - start) / 2 / 22050;
    Profile(t, seconds, &car.rpm, &car.throttle);
    engine->Update(false);
    while (mgr->TickCount() == last) TaskSleep(2);
    last = mgr->TickCount();
  }
  std::vector<int16_t> pcm(g_capture->pcm.begin() + long(start), g_capture->pcm.end());
  delete engine;
  SoundEnd();
  OptEnd();
  ResourceSetUnload("common.res");
  ResourceEnd();
  KernelEnd();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!WriteWav(out, pcm)) {
    fprintf(stderr, "engine_runup: cannot write %s\n", out);
    return 1;
  }
  printf("engine_runup: %.1f s written to %s\n", double(pcm.size()) / 2 / 22050, out);
  return 0;
}
