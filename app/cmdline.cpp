// The game shell's command line: developer switches and the location switch.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "app/shell.h"
#include "race/race_api.h"
#include "useful/base64.h"
#include "useful/file.h"
#include "useful/log.h"

namespace {

// Scans the command line for '-' or '/' and applies each switch as it is met, setting the start
// mode, hacks, shell flags, start location or current folder. Characters outside a switch are
// skipped and unknown letters are ignored. When several switches set the start mode, the last one
// wins.
constexpr size_t LOCATION_BYTES = 24;     // six floats
constexpr size_t LOCATION_TEXT_LEN = 32;  // their encoded text

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next blank-free word at p (after blanks); empty at the end.
std::string NextWord(const char*& p) {
  while (IsBlank(*p)) p++;
  const char* start = p;
  while (*p && !IsBlank(*p)) p++;
  return std::string(start, p);
}

// " ( %s %s )" over the text after "location", with the words bounded.
void ParseLocation(const char* text) {
  ShellLocation* loc = ShellGetLocation();
  const char* p = text;
  while (IsBlank(*p)) p++;
  std::string track, place;
  if (*p == '(') {
    p++;
    // Words end only at blanks, so the closing bracket needs one before it. Otherwise it joins the
    // place text, which then has 33 characters and is refused.
    track = NextWord(p);
    place = NextWord(p);
  }
  if (track.empty() || track.size() >= sizeof loc->track)
    LogPanic("Can't parse location arg: \"%.*s\"", LOG_CLIP, text);
  memset(loc->track, 0, sizeof loc->track);
  memcpy(loc->track, track.data(), track.size());
  // The track is required, but a bad place only falls back to the origin with no rotation.
  if (place.empty() || !ShellDecodeLocation(place.c_str(), &loc->place)) {
    LogReport("Can't scan blimp jump location, but will go to track.");
    MatrixIdentity(&loc->place);
    loc->place.origin = Point3D{0.0f, 0.0f, 0.0f};
  }
}

}  // namespace

void ShellPlaceFromRotation(const float pos[3], const float rot[3], Place* out) {
  // The track objects' rotation vectors and a location's are one rule.
  MatrixFromRotationVector(out, rot[0], rot[1], rot[2]);
  out->origin = Point3D{pos[0], pos[1], pos[2]};
}

bool ShellDecodeLocation(const char* text, Place* out) {
  // 24 bytes encode to exactly 24 / 3 * 4 = 32 characters with no padding.
  if (strlen(text) != LOCATION_TEXT_LEN) return false;
  float v[6];
  static_assert(sizeof v == LOCATION_BYTES);
  if (!Base64Decode(v, sizeof v, text)) return false;
  // Any bit pattern can be decoded, including NaN and infinity, which would spoil the matrix.
  for (float f : v)
    if (!std::isfinite(f)) return false;
  ShellPlaceFromRotation(v, v + 3, out);
  return true;
}

bool ParseCommandLine(const char* text) {
  // Hacks are switched off even for null text, so only a 'z' switch in this text turns them on.
  SetHacksEnabled(false);
  if (!text) return true;
  const char* p = text;
  while (*p) {
    if (*p != '-' && *p != '/') {
      p++;
      continue;
    }
    const char* sw = p + 1;
    p = sw;  // the scan goes on after the switch character
    // The whole-word switches are tested before the single letters. They match by prefix and in
    // lower case only, while the letters below take either case.
    if (strncmp(sw, "location", 8) == 0) {
      SetStartMode(START_FLYTHROUGH);
      ParseLocation(sw + 8);
      continue;
    }
    if (strncmp(sw, "tri", 3) == 0) {
      ShellSetTri(true);
      continue;
    }
    if (strncmp(sw, "grid", 4) == 0) {
      ShellSetGrid(true);
      continue;
    }
    // A switch character at the very end must stop here, or the next step would move past the
    // terminating zero.
    if (!*sw) break;
    p = sw + 1;
    switch (tolower((unsigned char)*sw)) {
      case '1':
        break;  // device enumeration: nothing to skip here
      case 'd': {
        // NextWord moves p past the folder name, so slashes inside it are not taken as switches.
        std::string dir = NextWord(p);
        if (!FileChangeDir(dir.c_str())) LogPanic("Can't change dir to %.*s", LOG_CLIP, dir.c_str());
        break;
      }
      case 'u': {
        char m = *p;
        // At the end of the text p stays on the terminating zero, which ends the outer loop.
        if (!m) {
          LogReport("cmdline: Invalid programmer flag ''");
          break;
        }
        p++;
        switch (tolower((unsigned char)m)) {
          case 'b':
            SetStartMode(START_BENCHMARK);
            break;
          case 'd':
            SetStartMode(START_IDLE);
            break;
          case 'r':
            SetStartMode(START_BEGIN_END);
            break;
          default:
            LogReport("cmdline: Invalid programmer flag '%c'", m);
            break;
        }
        break;
      }
      case 'z':
        SetHacksEnabled(true);
        break;
      default:
        break;
    }
  }
  return true;
}
