#include "platform/sdl_sysinfo.h"

#include <SDL.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fpu.h"

namespace {

constexpr int VALUE_CLIP = 160;  // longest value kept, as the log clips outside text

// One value line; the value is cut to fit the log line.
void Value(SysLineFn line, const char* name, const std::string& value) {
  char buf[256];
  snprintf(buf, sizeof buf, "%13.13s:  %.*s", name, VALUE_CLIP, value.c_str());
  line(buf);
}

// The first line of a small file, without its line end; empty when unreadable.
std::string FirstLine(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return {};
  char buf[512];
  std::string s;
  if (fgets(buf, sizeof buf, f)) s = buf;
  fclose(f);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

void ListCpu(const std::string& root, SysLineFn line) {
  FILE* f = fopen((root + "/proc/cpuinfo").c_str(), "r");
  if (!f) return;
  char buf[512];
  std::string model;
  int count = 0;
  while (fgets(buf, sizeof buf, f)) {
    if (strncmp(buf, "processor", 9) == 0) ++count;
    if (model.empty() && strncmp(buf, "model name", 10) == 0) {
      const char* colon = strchr(buf, ':');
      if (colon) {
        model = colon + 1;
        model.erase(0, model.find_first_not_of(" \t"));
        while (!model.empty() && (model.back() == '\n' || model.back() == ' ')) model.pop_back();
      }
    }
    // A line longer than the buffer: skip the rest of it.
    while (!strchr(buf, '\n') && fgets(buf, sizeof buf, f)) {
    }
  }
  fclose(f);
  if (!model.empty()) Value(line, "Processor", model);
  if (count > 0) Value(line, "Processors", std::to_string(count));
}

const char* PciClassName(unsigned base) {
  switch (base) {
    case 0x01:
      return "Mass storage controller";
    case 0x02:
      return "Network controller";
    case 0x03:
      return "Display controller";
    case 0x04:
      return "Multimedia controller";
    case 0x05:
      return "Memory controller";
    case 0x06:
      return "Bridge";
    case 0x07:
      return "Communication controller";
    case 0x09:
      return "Input device controller";
    case 0x0C:
      return "Serial bus controller";
    case 0x0D:
      return "Wireless controller";
    default:
      return "Device";
  }
}

void ListPci(const std::string& root, SysLineFn line) {
  std::string dir = root + "/sys/bus/pci/devices";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string p = dir + "/" + n + "/";
    std::string cls = FirstLine(p + "class");
    if (cls.empty()) continue;
    unsigned long code = strtoul(cls.c_str(), nullptr, 16);
    unsigned base = static_cast<unsigned>((code >> 16) & 0xFF);
    if (base == 0x08) continue;  // base system peripherals
    std::string vendor = FirstLine(p + "vendor");
    std::string device = FirstLine(p + "device");
    std::string rev = FirstLine(p + "revision");
    line("-----------------------");
    Value(line, "DeviceDesc", std::string(PciClassName(base)) + " " + device + " (" + n + ")");
    if (!vendor.empty()) Value(line, "Mfg", vendor);
    if (!rev.empty()) Value(line, "HWRevision", rev);
  }
}

// The driver the sound system will get: the running one, or the one SDL
// chooses (SDL_AUDIODRIVER first) when its audio starts; "none" when none
// starts.
std::string AudioDriverInUse() {
  if (const char* running = SDL_GetCurrentAudioDriver()) return running;
  PlatFpuMaskScope untrapped;  // SDL's threads must not inherit our traps
  std::string name = "none";
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    if (const char* chosen = SDL_GetCurrentAudioDriver()) name = chosen;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return name;
}

}  // namespace

void SysListHardware(const char* root, SysLineFn line) {
  std::string r = root ? root : "";
  ListCpu(r, line);
  const char* video = SDL_GetCurrentVideoDriver();
  Value(line, "Video driver", video ? video : "none");
  Value(line, "Audio driver", AudioDriverInUse());
  ListPci(r, line);
}
