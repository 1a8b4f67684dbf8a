// Setup sets of a track (".set" in the user's "setups" folder) and the HTML
// setup sheet the garage writes when it is left.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/garage.h"
#include "graphics/graphics_api.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {

// Reads, checks and writes the setup set of a track, and prints one setup as an HTML page.
// SetupSetRead looks for the track's set, then for one named after the car, hands the bytes to
// SetupSetParse and falls back on SetupSetDefaults. A damaged set at the track's path is copied
// aside during the read, because a later SetupSetWrite replaces the file at that path. The row
// helpers of the sheet print to the page that SetupSheetWrite has open, so they belong between its
// HtmlOpen and HtmlClose.
const char* UserFolder() {
  const char* u = ResourceUserFolder();
  return u ? u : "";
}

// The name becomes one component of a path under the user folder, so separators and the drive
// colon are refused along with null and empty names.
bool PlainName(const char* name) {
  return name && *name && FileNameIsPlain(name) && !strchr(name, '/') && !strchr(name, '\\') && !strchr(name, ':');
}

// NaN and both infinities give lo, even plus infinity. The test comes first because NaN fails both
// comparisons and would otherwise pass through unchanged.
float ClampValue(float v, float lo, float hi) {
  if (!std::isfinite(v)) return lo;
  return v < lo ? lo : v > hi ? hi : v;
}

// snprintf returns the length it wanted, without the terminator. For a buffer of 8, a result of 7
// fits and 8 means the text was cut; a negative result is an error.
bool Fits(int n, size_t size) { return n > 0 && (size_t)n < size; }

// Reads a whole user file of exactly `want` bytes; false with the size found.
// Something that is not a file at the name (a folder, a pipe) is found with
// size 0: a damaged file.
bool ReadExact(const char* path, unsigned char* buf, unsigned want, bool* opened, unsigned* size) {
  file_id f = FileOpenRead(path);
  *opened = f != FILEID_INVALID || FileIsInTheWay(path);
  *size = 0;
  if (f == FILEID_INVALID) return false;
  *size = FileSize(f);
  // The size is compared before the read, so a longer or shorter file leaves buf untouched and is
  // reported through *size.
  bool ok = *size == want && FileReadUser(f, buf, want);
  FileClose(&f);
  return ok;
}

}  // namespace

// Puts a setup within the garage's limits in place. The wheel lock and gear ratios are limited
// after CarSetupSanitize, so these ranges have the last word: a ratio of 5.0 becomes 4.0 and a NaN
// becomes 0.1.
void GarageClampSetup(CarSetup* s) {
  CarSetupSanitize(s);
  s->wheel_lock = ClampValue(s->wheel_lock, 0.2f, 1.0f);
  for (int g = 0; g < 6; g++) s->gear_ratio[g] = ClampValue(s->gear_ratio[g], 0.1f, 4.0f);
  // The name may come straight from a file with all its bytes used, so the last byte is given up
  // for a terminator.
  s->name[sizeof s->name - 1] = 0;
}

// Looser than PlainName: an empty name passes. Two dots in a row are refused anywhere, so "a..b"
// fails while "a.b" passes.
bool SetupNameIsAcceptable(const char* name) {
  if (!name) return false;
  if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return false;
  return strstr(name, "..") == nullptr;
}

// On false the contents of out are not to be used: it is untouched for a bad name and may hold a
// cut path when the buffer was too small.
bool SetupSetPath(char* out, size_t n, const char* track) {
  if (!PlainName(track)) return false;
  return Fits(snprintf(out, n, "%ssetups\\%s.set", UserFolder(), track), n);
}

bool SetupSheetPath(char* out, size_t n, const char* track) {
  if (!PlainName(track)) return false;
  return Fits(snprintf(out, n, "%ssetups\\%s.html", UserFolder(), track), n);
}

void SetupSetDefaults(SetupSet* set, const char* car, const char* track) {
  // Clearing the whole struct first gives known bytes to whatever the defaults leave unset, which
  // matters because SetupSetWrite stores the struct as it lies in memory.
  memset(set, 0, sizeof *set);
  set->version = SETUP_SET_VERSION;
  set->size = SETUP_SET_SIZE;
  set->current = 0;
  for (CarSetup& s : set->slot) CarFileDefaultSetup(&s, car, track);
}

bool SetupSetParse(const unsigned char* data, size_t n, const char* path, const CarSetup& fallback, SetupSet* out,
                   int* replaced) {
  // Reset before the first early return, so the caller reads 0 and not an old count when the set
  // is refused.
  if (replaced) *replaced = 0;
  if (!data || n != (size_t)SETUP_SET_SIZE) {
    LogReport("Bad setup set size: %d", (int)n);
    return false;
  }
  // The work is done on a copy. It gives the raw bytes proper alignment, and *out stays as it was
  // on each path that returns false.
  SetupSet s;
  memcpy(&s, data, sizeof s);
  if (s.size != SETUP_SET_SIZE) {
    LogReport("%.*s: Wrong setup size or old format", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  if (s.version != SETUP_SET_VERSION) {
    LogReport("%.*s: Wrong setup set version: %x (expecting %x)", LOG_CLIP, FileShownPath(path).c_str(), s.version,
              SETUP_SET_VERSION);
    return false;
  }
  for (int i = 0; i < SETUP_SET_SLOTS; i++) {
    CarSetup& c = s.slot[i];
    // A bad slot costs that slot alone: it takes the fallback setup and is counted, while the
    // other slots keep their contents. The set is still accepted, so the caller has to look at the
    // count to learn of the loss.
    if (c.version != 1 || c.size != CARSETUP_SIZE) {
      LogReport("%d: Wrong CarSetup version (%d != %d || %d != %d)", i, c.version, 1, c.size, CARSETUP_SIZE);
      c = fallback;
      if (replaced) ++*replaced;
    }
    // Runs for the fallback as well as for slots that passed the header test, since a right
    // version and size say nothing about the values.
    GarageClampSetup(&c);
  }
  // The slot is the save target: keep it inside the set.
  if (s.current < 0 || s.current >= SETUP_SET_SLOTS) s.current = 0;
  *out = s;
  return true;
}

// Fills *set on every path, with the file's setups or with defaults. The damage report stays clear
// when no file was found, which is the normal case for a new track.
void SetupSetRead(const char* car, const char* track, SetupSet* set, UserFileDamage* damage) {
  if (damage) *damage = UserFileDamage{};
  char path[1024] = "";
  unsigned char buf[SETUP_SET_SIZE];
  bool opened = false, taken = false, at_track = false;
  unsigned size = 0;
  int replaced = 0;
  if (SetupSetPath(path, sizeof path, track)) ReadExact(path, buf, sizeof buf, &opened, &size);
  // Remembered before the second attempt reuses both path and opened. It also counts a folder or
  // pipe at the track's name, which then stops the search for the older set.
  at_track = opened;
  // The older set is named after the car and sits directly in the user folder. It is tried when
  // nothing stands at the track's path, so a damaged track set is not replaced by an import.
  if (!opened && PlainName(car) && Fits(snprintf(path, sizeof path, "%s%s.set", UserFolder(), car), sizeof path)) {
    ReadExact(path, buf, sizeof buf, &opened, &size);
    if (opened) LogReport("Importing old setups...");
  }
  if (!opened) {
    LogReport("Can't open %.*s", LOG_CLIP, FileShownPath(path).c_str());
  } else if (size != (unsigned)SETUP_SET_SIZE) {
    LogReport("Bad setup set size: %d", (int)size);
  } else {
    // The car's default setup stands in for single bad slots, so it has to be ready before the
    // parse.
    CarSetup fallback;
    CarFileDefaultSetup(&fallback, car, track);
    taken = SetupSetParse(buf, sizeof buf, path, fallback, set, &replaced);
  }
  // The garage writes the set back when it is left: a damaged one is copied
  // aside first (the old place is never written, so it needs no copy).
  if (at_track && (!taken || replaced)) {
    // Reached for a refused set and also for an accepted one with replaced slots, since writing
    // that back would lose the original bytes of those slots.
    UserFileDamage d;
    d.damaged = true;
    // path still names the track's file here, because the import branch did not run when at_track
    // is set. A false kept is how the caller learns that no copy exists.
    d.kept = FileKeepBad(path, &d.bad);
    if (d.kept)
      LogReport("The damaged setup set is kept as %.*s", LOG_CLIP, FileShownPath(d.bad.c_str()).c_str());
    else
      LogReport("Can't keep the damaged setup set %.*s: it is not written over", LOG_CLIP, FileShownPath(path).c_str());
    if (damage) *damage = d;
  }
  if (!taken) {
    LogReport("%.*s: using defaults", LOG_CLIP, FileShownPath(path).c_str());
    SetupSetDefaults(set, car, track);
  }
}

// Stores the struct's bytes unchanged, so its memory layout is the file format that SetupSetParse
// copies back. Changing a field means changing the version too.
bool SetupSetWrite(const char* track, const SetupSet* set) {
  char path[1024];
  if (!SetupSetPath(path, sizeof path, track)) {
    LogReport("Can't write setup set %.*s", LOG_CLIP, track ? track : "");
    return false;
  }
  FileMakePath(path);
  if (!FileSaveAtomic(path, set, sizeof *set)) {
    LogReport("Can't write setup set %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}

// ---- The HTML sheet ----------------------------------------------------------------

namespace {

// All three texts are escaped here, so callers pass them plain. The temporary strings live until
// the HtmlPrintf call ends, which keeps the c_str pointers valid.
void Cells(const char* key, const char* front, const char* rear) {
  HtmlPrintf("<TR><TD>%s</TD><TD ALIGN=CENTER>%s</TD><TD ALIGN=CENTER>%s</TD></TR>", HtmlEscape(Xlat(key)).c_str(),
             HtmlEscape(front).c_str(), HtmlEscape(rear).c_str());
}

// A row of 0..1 settings shown as setting x 100.
void PercentRow(const char* key, float front, float rear) {
  char f[32], r[32];
  GarageNumber(f, sizeof f, front, 100.0f, 0.0f, 0);
  GarageNumber(r, sizeof r, rear, 100.0f, 0.0f, 0);
  Cells(key, f, r);
}

// A row of settings shown as physical values of the car file's ranges.
void PhysicalRow(const char* key, float v0f, float v1f, float front, float v0r, float v1r, float rear) {
  char f[32], r[32];
  // Front and rear have ranges of their own, so equal settings can show different numbers in the
  // two columns.
  GaragePhysicalNumber(f, sizeof f, v0f, v1f, front, 1);
  GaragePhysicalNumber(r, sizeof r, v0r, v1r, rear, 1);
  Cells(key, f, r);
}

void GearRow(const char* label, float a, float b) {
  HtmlPrintf("<TR><TD>%s</TD><TD ALIGN=CENTER>%0.*f</TD><TD ALIGN=CENTER>%0.*f</TD></TR>", HtmlEscape(label).c_str(), 2,
             (double)a, 2, (double)b);
}

}  // namespace

// Returns true once the page is closed without error. The caller's setup is printed as it stands,
// with no clamping here.
bool SetupSheetWrite(const char* track, const CarSetup& s, const CarFile& f) {
  char path[1024];
  if (!SetupSheetPath(path, sizeof path, track)) {
    LogReport("Can't create %.*s", LOG_CLIP, track ? track : "");
    return false;
  }
  FileMakePath(path);
  const char* title = Xlat("Garage:CarSetup");
  if (!HtmlOpen(path, title)) {
    LogReport("Can't create %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  char name[sizeof s.name];
  // The setup is const and its name may lack a terminator, so the name is terminated in a copy.
  memcpy(name, s.name, sizeof name);
  name[sizeof name - 1] = 0;
  HtmlPrintf("<H1>%s</H1>", HtmlEscape(title).c_str());
  HtmlPrintf("<B>%s:</B> %s", HtmlEscape(Xlat("Garage:Description")).c_str(), HtmlEscape(name).c_str());
  HtmlPrintf("<TABLE><TR><TD VALIGN=TOP>");
  HtmlPrintf("<TABLE>");
  HtmlPrintf(
      "<TR><TD WIDTH=100></TD><TD ALIGN=CENTER WIDTH=50><B>Front</B></TD>"
      "<TD ALIGN=CENTER WIDTH=50><B>Rear</B></TD></TR>");
  PercentRow("Garage_Shocks:Bump", s.bump0, s.bump1);
  PercentRow("Garage_Shocks:Rebound", s.rebound0, s.rebound1);
  PercentRow("Garage_Shocks:Springs", s.spring[0], s.spring[1]);
  PercentRow("Garage_Shocks:AntiRoll", s.anti_roll[0], s.anti_roll[1]);
  // In the suspension arrays the front value comes first and the rear one follows: 10 and 11 for
  // toe, 8 and 9 for camber. susp0 holds one end of each range and susp1 the other.
  PhysicalRow("Garage_Wheels:ToeIn", f.susp0[10], f.susp1[10], s.toe_in[0], f.susp0[11], f.susp1[11], s.toe_in[1]);
  PhysicalRow("Garage_Wheels:Camber", f.susp0[8], f.susp1[8], s.camber[0], f.susp0[9], f.susp1[9], s.camber[1]);
  PhysicalRow("Garage_Wheels:Height", f.ride_front[0], f.ride_front[1], s.ride_height[0], f.ride_rear[0],
              f.ride_rear[1], s.ride_height[1]);
  HtmlPrintf("</TABLE></TD>");
  HtmlPrintf("<TD WIDTH=30></TD>");
  HtmlPrintf("<TD VALIGN=TOP>");
  HtmlPrintf("<TABLE>");
  HtmlPrintf(
      "<TR><TD WIDTH=100></TD><TD ALIGN=CENTER WIDTH=50><B>%s</B></TD><TD ALIGN=CENTER WIDTH=50><B>%s</B></TD>"
      "</TR>",
      HtmlEscape(Xlat("Garage:Front")).c_str(), HtmlEscape(Xlat("Garage:Rear")).c_str());
  PercentRow("Garage_Aero:SpoilerSize", s.spoiler[0], s.spoiler[1]);
  HtmlPrintf("<TR></TR>");
  // Six ratios in two columns of three, read downwards: 0, 1, 2 on the left and 3, 4, 5 on the
  // right. The first row alone carries the label.
  GearRow(Xlat("Garage_Drivetrain:GearBox"), s.gear_ratio[0], s.gear_ratio[3]);
  GearRow("", s.gear_ratio[1], s.gear_ratio[4]);
  GearRow("", s.gear_ratio[2], s.gear_ratio[5]);
  HtmlPrintf("<TR><TD>%s</TD><TD ALIGN=CENTER>%0.2f</TD></TR>",
             HtmlEscape(Xlat("Garage_Drivetrain:FinalDrive")).c_str(),
             (double)GaragePhysical(f.final_drive[0], f.final_drive[1], s.final_drive));
  // The setting is a fraction of the car's full lock: 0.5 with a steer_lock of 20 shows 10.
  HtmlPrintf("<TR><TD>%s</TD><TD ALIGN=CENTER>%0.0f</TD></TR>", HtmlEscape(Xlat("Garage_Wheels:WheelLock")).c_str(),
             (double)(s.wheel_lock * f.steer_lock));
  // Shown as the distance from an even split, with a letter for the side: 0.45 prints 5F, 0.6
  // prints 10R and exactly 0.5 prints 0R.
  HtmlPrintf("<TR><TD>%s</TD><TD ALIGN=CENTER>%0.0f%c</TD></TR>", HtmlEscape(Xlat("Garage_Wheels:BrakeBias")).c_str(),
             (double)std::fabs(s.brake_bias * 100.0f - 50.0f), s.brake_bias >= 0.5f ? 'R' : 'F');
  HtmlPrintf("</TABLE>");
  HtmlPrintf("</TD></TR></TABLE>");
  // The rows are printed without checking, so the close is where a failure can still be reported.
  if (!HtmlClose()) {
    LogReport("Can't create %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}
