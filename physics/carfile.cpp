// Car files, upgrade sets and setups, and the car creation record made of them.
#include "physics/carfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "physics/carfile_local.h"
#include "physics/engine.h"
#include "physics/phys_assert.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {

// Turns car files, upgrade sets and garage setups into the CarData record that creates a car. A
// car file is loaded, patched with the selected upgrades and only then validated;
// CarFileMakeCarData next uses the setup's values to choose points within the ranges the file
// allows. Files and setups are handled as raw 4-byte words, so field order and struct sizes are
// part of the format. Setups that can't be loaded are replaced by defaults, whereas a bad car file
// makes the load fail. The validators report through this helper, which accepts a null err.
bool Fail(std::string* err, const char* text) {
  if (err) *err = text;
  return false;
}
bool Pos(float v) { return std::isfinite(v) && v > 0.0f; }
bool Fin(float v) { return std::isfinite(v); }
// Springs softer than this are zero to the physics, which flushes tiny values.
constexpr float kMinSpring = 0.001f;
float Interp(float a, float b, float s) { return a + (b - a) * s; }
// For values that divide: rounding never takes them outside their range.
float InterpIn(float a, float b, float s) {
  // The fmin and fmax pair finds the lower and upper end itself, so a range given in descending
  // order works too.
  return std::fmin(std::fmax(Interp(a, b, s), std::fmin(a, b)), std::fmax(a, b));
}
// Infinities take the fallback as NaN does, rather than the nearer end of the range.
float Clamp(float v, float lo, float hi, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Cuts the text to fit and always terminates it. len counts the terminator and must be at least 1,
// or len - 1 wraps.
void CopyName(char* out, size_t len, const char* in, size_t n) {
  if (n >= len) n = len - 1;
  memcpy(out, in, n);
  out[n] = 0;
}

}  // namespace

void CarFileToBytes(const CarFile& f, unsigned char* out) { memcpy(out, &f, sizeof f); }
void CarFileFromBytes(CarFile* f, const unsigned char* in) { memcpy(f, in, sizeof *f); }
void CarDataToBytes(const CarData& d, unsigned char* out) { memcpy(out, &d, sizeof d); }
void CarDataFromBytes(CarData* d, const unsigned char* in) { memcpy(d, in, sizeof *d); }

// Checks the image as it will be used, so it has to run after the upgrades are applied. The tests
// are ordered: finite values first, then the sums and divisions that rely on them.
bool CarFileValidate(const CarFile& f, std::string* err) {
  // Reads the image as 138 words, the same ones an upgrade patch can reach (the last offset, 548,
  // is word 137). Word 66 is left out of both float tests.
  const float* all = reinterpret_cast<const float*>(&f);
  for (int i = 0; i < 138; i++)
    if (i != 66 && !Fin(all[i])) return Fail(err, "a value is not a finite number");
  // No car value comes near this; larger ones overflow once the setup scales them.
  for (int i = 0; i < 138; i++)
    if (i != 66 && std::fabs(all[i]) > 1e7f) return Fail(err, "a value is out of range");
  if (!Pos(f.mass)) return Fail(err, "mass is not positive");
  // CarFileMakeCarData adds all the increments to the mass, so the sum must stay positive as well
  // as the base value.
  float m = f.mass;
  for (float inc : f.mass_increment) m += inc;
  if (!Pos(m)) return Fail(err, "mass with upgrades is not positive");
  for (float i : f.inertia)
    if (!Pos(i)) return Fail(err, "an inertia is not positive");
  if (!Pos(f.engine_inertia)) return Fail(err, "engine inertia is not positive");
  if (!Pos(f.peak_power) || !Pos(f.peak_power_rpm) || !Pos(f.peak_torque) || !Pos(f.peak_torque_rpm))
    return Fail(err, "peak power, torque or their engine speeds are not positive");
  if (std::fabs(f.peak_power_rpm - f.peak_torque_rpm) < 1.0f)
    return Fail(err, "peak power and peak torque at the same engine speed");
  // An idle speed of 0 is accepted, but it has to lie below the limit.
  if (!Pos(f.limit_rpm) || f.idle_rpm < 0.0f || f.idle_rpm >= f.limit_rpm) return Fail(err, "bad idle or rev limit");
  {
    // The setup scales power and torque by 0.01..2 times the upgrades' scale;
    // at every scale the car must have power and a full-throttle torque at
    // idle (the engine divides by it). That torque is linear in the scale.
    float inc = 0.0f, prod = 1.0f;
    for (float p : f.power_increment) inc += p;
    // A factor of zero means no change and counts as 1; multiplying by it would wipe out the
    // power.
    for (float p : f.power_factor) prod *= (std::fabs(p) <= 1.1920929e-7f) ? 1.0f : p;
    float unit = (1.0f + inc / f.peak_power) * prod;
    if (!Pos(unit)) return Fail(err, "power upgrades leave no power");
    // Being linear in the scale, the torque is positive over the whole range if it is positive at
    // both ends. A unit of 1.21 is tried at 0.0121 and 2.42.
    for (float sc : {unit * 0.01f, unit * 2.0f}) {
      float pp = f.peak_power * sc, pt = f.peak_torque * sc;
      if (!Pos(pp) || !Pos(pt)) return Fail(err, "power upgrades leave no power");
      TorqueCurve tc;  // as the engine builds it
      tc.Set(pp, f.peak_power_rpm, pt, f.peak_torque_rpm, f.engine_friction * 1.3515152f);
      float t = tc.At(f.idle_rpm, 1.0f);
      // Written as !(t > 0) so that NaN is refused too.
      if (!(t > 0.0f) || !std::isfinite(t)) return Fail(err, "no engine torque at idle");
    }
  }
  if (!Pos(f.final_drive[0]) || !Pos(f.final_drive[1])) return Fail(err, "final drive is not positive");
  // A first ratio of zero is legal and means that the setup supplies the gears. Any other value
  // must exceed 0.01, so negative ratios fail.
  if (std::fabs(f.gear_ratio[0]) > 1.1920929e-7f && !(f.gear_ratio[0] > 0.01f))
    return Fail(err, "first gear ratio not above 0.01");
  if (f.num_gears < 1 || f.num_gears > 7) return Fail(err, "number of gears outside 1..7");
  // Both ends of each axle's spring range are tested, because the setup can pick either end or
  // anything between.
  for (int k = 0; k < 2; k++)
    if (!(Fin(f.susp0[k]) && f.susp0[k] >= kMinSpring) || !(Fin(f.susp1[k]) && f.susp1[k] >= kMinSpring))
      return Fail(err, "a spring rate is not positive");
  if (!Pos(f.wheelbase)) return Fail(err, "wheelbase is not positive");
  if (!(f.front_weight > 0.0f && f.front_weight < 100.0f)) return Fail(err, "front weight outside 0..100");
  if (!Pos(f.tire_front[0]) || !Pos(f.tire_rear[0])) return Fail(err, "a tyre width is not positive");
  // Radius in metres from width (mm), aspect (percent) and rim diameter (inches). A 225/50 tyre on
  // a 15 inch rim gives 15 * 0.0127 + 0.5 * 0.225 = 0.303.
  for (const float* t : {f.tire_front, f.tire_rear})
    if (!(t[2] * 0.0127f + t[1] * 0.01f * t[0] * 0.001f > 0.05f)) return Fail(err, "a tyre radius is too small");
  if (std::fabs(f.track_front) < 1.0f || std::fabs(f.track_rear) < 1.0f) return Fail(err, "a track is zero");
  return true;
}

// Applies to the finished record, where the setup's choices are already made. A zero first gear is
// therefore an error here, unlike in the car file. A record longer than CARDATA_SIZE is accepted.
bool CarDataValidate(const CarData& d, std::string* err) {
  if (d.size < CARDATA_SIZE) return Fail(err, "record shorter than a car");
  const float* all = reinterpret_cast<const float*>(&d);
  for (int i = 2; i < 101; i++)
    if (!Fin(all[i])) return Fail(err, "a value is not a finite number");
  if (!Pos(d.mass)) return Fail(err, "mass is not positive");
  for (float i : d.inertia)
    if (!Pos(i)) return Fail(err, "an inertia is not positive");
  if (!Pos(d.engine_inertia)) return Fail(err, "engine inertia is not positive");
  if (!Pos(d.peak_power) || !Pos(d.peak_power_rpm) || !Pos(d.peak_torque) || !Pos(d.peak_torque_rpm))
    return Fail(err, "peak power, torque or their engine speeds are not positive");
  if (std::fabs(d.peak_power_rpm - d.peak_torque_rpm) < 1.0f)
    return Fail(err, "peak power and peak torque at the same engine speed");
  if (!Pos(d.limit_rpm) || d.idle_rpm < 0.0f) return Fail(err, "bad idle or rev limit");
  if (!Pos(d.final_drive)) return Fail(err, "final drive is not positive");
  if (!(d.gear_ratio[0] > 0.01f)) return Fail(err, "first gear ratio not above 0.01");
  if (!Pos(d.spring[0]) || !Pos(d.spring[1])) return Fail(err, "a spring rate is not positive");
  if (!Pos(d.wheelbase) || !(d.front_weight > 0.0f && d.front_weight < 100.0f))
    return Fail(err, "bad wheelbase or weight share");
  for (int k = 0; k < 2; k++) {
    if (!Pos(d.tire[k][0])) return Fail(err, "a tyre width is not positive");
    if (!(d.tire[k][2] * 0.0127f + d.tire[k][1] * 0.01f * d.tire[k][0] * 0.001f > 0.05f))
      return Fail(err, "a tyre radius is too small");
  }
  if (d.car_number < 0 || d.car_number > 15) return Fail(err, "car number outside 0..15");
  return true;
}

// Repairs rather than rejects: out-of-range numbers move to the nearer limit, and values that
// aren't finite take a fallback, mostly from the generic setup.
void CarSetupSanitize(CarSetup* s) {
  CarSetup g;
  CarFileGenericSetup(&g);
  float* v = reinterpret_cast<float*>(s);
  const float* gv = reinterpret_cast<const float*>(&g);
  for (int i = 0; i < 35; i++) {
    if (i == 1 || (i >= 20 && i <= 28)) continue;  // power, gears, aero kit, fuel
    // These five words only have to be finite; a finite value outside 0..1 is kept.
    if (i == 3 || i == 5 || i == 7 || i == 9 || i == 11) {
      if (!std::isfinite(v[i])) v[i] = 0.5f;
      continue;
    }
    v[i] = Clamp(v[i], 0.0f, 1.0f, gv[i]);
  }
  // The limits match the 0.01 and 2 that CarFileValidate tries. Widening them here would admit
  // scales at which the torque at idle was not checked.
  s->power = Clamp(s->power, 0.01f, 2.0f, 1.0f);
  s->fuel = Clamp(s->fuel, 0.0f, 1.0f, 1.0f);
  for (int k = 0; k < 7; k++) s->gear_ratio[k] = Clamp(s->gear_ratio[k], 0.0f, 10.0f, 0.0f);
  // Runs after the clamp, so a ratio of -3 has become 0 by now and is replaced by the generic
  // 2.66.
  if (!(s->gear_ratio[0] > 0.01f)) s->gear_ratio[0] = g.gear_ratio[0];
  s->reverse_ratio = Clamp(s->reverse_ratio, 0.0f, 10.0f, g.reverse_ratio);
  if (s->aero_kit < 0 || s->aero_kit > 2) s->aero_kit = 0;
}

// The layout is a count, a table of record offsets, then the records, with offsets counted from
// the end of the header. Everything is copied out, so data may be released afterwards. On failure,
// out keeps the upgrades read before the bad one.
bool UpgradeSetParse(const unsigned char* data, size_t n, UpgradeSet* out, std::string* err) {
  out->upgrades.clear();
  if (!data || n < (size_t)UPGRADE_HEADER) return Fail(err, "upgrade set shorter than its header");
  int32_t count;
  memcpy(&count, data, 4);
  if (count < 0 || count > MAX_UPGRADES) return Fail(err, "upgrade count outside 0..256");
  size_t body = n - UPGRADE_HEADER;
  for (int i = 0; i < count; i++) {
    int32_t off;
    memcpy(&off, data + 4 + 4 * i, 4);
    // The order matters: off is known to be within body before it is subtracted, so the unsigned
    // difference can't wrap.
    if (off < 0 || (size_t)off > body || body - (size_t)off < (size_t)UPGRADE_RECORD_HEAD)
      return Fail(err, "upgrade record outside the set");
    const unsigned char* r = data + UPGRADE_HEADER + off;
    Upgrade u;
    // A name may fill its whole field without a terminator, so strnlen stops at the field's end
    // and CopyName adds the zero.
    CopyName(u.name, sizeof u.name, (const char*)r, strnlen((const char*)r, 64));
    CopyName(u.requires_name, sizeof u.requires_name, (const char*)r + 64, strnlen((const char*)r + 64, 32));
    memcpy(u.shop, r + 96, 12);
    int32_t pc;
    memcpy(&pc, r + 108, 4);
    // Dividing the bytes left avoids the overflow that pc * 8 could give. With 20 bytes left, 2
    // patches fit and a count of 3 fails.
    size_t room = (body - off - UPGRADE_RECORD_HEAD) / 8;
    if (pc < 0 || (size_t)pc > room) return Fail(err, "patch count runs past the set");
    for (int k = 0; k < pc; k++) {
      UpgradePatch p;
      memcpy(&p.offset, r + 112 + 8 * k, 4);
      memcpy(&p.value, r + 116 + 8 * k, 4);
      // Only whole words of the image can be patched: 0, 4 and so on up to 548.
      if (p.offset < 0 || p.offset > 548 || (p.offset & 3)) return Fail(err, "patch offset outside the car file");
      UpgradeAccess::Patches(u).push_back(p);
    }
    out->upgrades.push_back(u);
  }
  return true;
}

// Builds the layout that UpgradeSetParse reads. Unused table entries stay zero from the initial
// fill.
std::vector<unsigned char> UpgradeSetWrite(const UpgradeSet& set) {
  std::vector<unsigned char> out(UPGRADE_HEADER, 0);
  int32_t count = (int32_t)set.upgrades.size();
  memcpy(out.data(), &count, 4);
  for (int i = 0; i < count && i < MAX_UPGRADES; i++) {
    const Upgrade& u = set.upgrades[i];
    int32_t off = (int32_t)(out.size() - UPGRADE_HEADER);
    memcpy(out.data() + 4 + 4 * i, &off, 4);
    const std::vector<UpgradePatch>& patches = UpgradeAccess::Patches(u);
    size_t at = out.size();
    out.resize(at + UPGRADE_RECORD_HEAD + 8 * patches.size(), 0);
    // Taken after the resize, which may move the buffer; a pointer from before it would dangle.
    unsigned char* r = out.data() + at;
    // At most 63 of the 64 bytes are copied, so the zero fill leaves a terminator.
    memcpy(r, u.name, strnlen(u.name, 63));
    memcpy(r + 64, u.requires_name, strnlen(u.requires_name, 31));
    memcpy(r + 96, u.shop, 12);
    int32_t pc = (int32_t)patches.size();
    memcpy(r + 108, &pc, 4);
    for (int k = 0; k < pc; k++) {
      memcpy(r + 112 + 8 * k, &patches[k].offset, 4);
      memcpy(r + 116 + 8 * k, &patches[k].value, 4);
    }
  }
  return out;
}

// Patches overwrite values and don't add to them, so when two upgrades touch the same word the
// later one wins. The result is not validated here; CarFileLoad does that once all are applied.
void CarFileApplyUpgrade(CarFile* image, const Upgrade& up) {
  unsigned char* b = reinterpret_cast<unsigned char*>(image);
  for (const UpgradePatch& p : UpgradeAccess::Patches(up))
    if (p.offset >= 0 && p.offset <= 548 && !(p.offset & 3)) memcpy(b + p.offset, &p.value, 4);
}

// Returns null when the set is missing or malformed. The caller owns the result and frees it with
// CarFileFreeUpgradeSet.
UpgradeSet* CarFileLoadUpgradeSet(const char* name) {
  int ver = 0, size = 0;
  const void* r = ResourceGetQuiet(name, UPGS_TYPE, &ver, &size, nullptr, nullptr);
  if (!r) return nullptr;
  if (ver != UPGRADE_SET_VERSION) LogPanic("Wrong upgrade set version: %x", ver);
  UpgradeSet* set = new UpgradeSet;
  std::string err;
  bool ok = UpgradeSetParse(static_cast<const unsigned char*>(r), size > 0 ? (size_t)size : 0, set, &err);
  // Released before the result is tested, so both outcomes let go of the resource; the set holds
  // its own copies.
  ResourceForget(r);
  if (!ok) {
    LogError("Bad upgrade set %.*s: %s", LOG_CLIP, name, err.c_str());
    delete set;
    return nullptr;
  }
  return set;
}

void CarFileFreeUpgradeSet(UpgradeSet* set) { delete set; }

// A null selection skips the upgrades, and then no .ugs resource is needed. image may already be
// changed when this returns false.
bool CarFileLoad(CarFile* image, const char* name, const unsigned char* selection, int selection_len) {
  if (!ResourceExists(name)) {
    LogReport("Couldn't find %.*s", LOG_CLIP, name);
    return false;
  }
  int ver = 0, size = 0;
  const void* r = ResourceGet(name, CARF_TYPE, &ver, &size, nullptr, nullptr);
  PHYS_ASSERT(r, "carfile", "cfp");
  if (ver != CARFILE_VERSION) {
    LogReport("Wrong carfile version: %x (expecting %x)", ver, CARFILE_VERSION);
    ResourceForget(r);
    return false;
  }
  if (size != (int)sizeof(CarFile)) LogPanic("Wrong carfile size: %d (expecting %d)", size, (int)sizeof(CarFile));
  CarFileFromBytes(image, static_cast<const unsigned char*>(r));
  if (selection) {
    char ugs[64];
    const char* dot = strrchr(name, '.');
    size_t n = dot ? (size_t)(dot - name) : strlen(name);
    // Passing 4 less than the buffer size reserves room for ".ugs": at most 59 characters, 4 more
    // and the terminator make 64. "gt.car" becomes "gt.ugs".
    CopyName(ugs, sizeof ugs - 4, name, n);
    strcat(ugs, ".ugs");
    UpgradeSet* set = CarFileLoadUpgradeSet(ugs);
    if (!set) LogPanic("Can't load upgrade set %.*s", LOG_CLIP, ugs);
    // Byte i of the selection switches upgrade i, so it depends on the order in the set. The
    // shorter of the two lists ends the loop.
    for (size_t i = 0; i < set->upgrades.size() && (int)i < selection_len; i++)
      if (selection[i]) CarFileApplyUpgrade(image, set->upgrades[i]);
    CarFileFreeUpgradeSet(set);
  }
  ResourceForget(r);
  std::string err;
  // Comes after the patches because an upgrade can write any value into the image.
  if (!CarFileValidate(*image, &err)) {
    LogError("Bad carfile %.*s: %s", LOG_CLIP, name, err.c_str());
    return false;
  }
  return true;
}

// Expects an image that passed CarFileValidate, since it divides by peak_power. car_number and
// name are not set here; CarFileParse fills in the name.
void CarFileMakeCarData(CarData* cd, const CarSetup* setup_in, const CarFile* f) {
  CarSetup s;
  // Only the value block is copied, so the caller may pass just that part of a setup. Sanitising
  // the copy leaves the caller's setup unchanged.
  memcpy(&s, setup_in, CARSETUP_VALUES);
  CarSetupSanitize(&s);
  cd->size = CARDATA_SIZE;
  float mass = f->mass;
  for (float m : f->mass_increment) mass += m;
  cd->mass = mass;
  for (int i = 0; i < 3; i++) cd->inertia[i] = f->inertia[i];
  cd->width = f->width;
  cd->body_dimension = f->body_dimension;
  cd->track[0] = f->track_front;
  cd->track[1] = f->track_rear;
  cd->wheelbase = f->wheelbase;
  cd->front_weight = f->front_weight;
  cd->ride_height[0] = Interp(f->ride_front[0], f->ride_front[1], s.ride_height[0]);
  cd->ride_height[1] = Interp(f->ride_rear[0], f->ride_rear[1], s.ride_height[1]);
  float inc = 0.0f, prod = 1.0f;
  for (float p : f->power_increment) inc += p;
  for (float p : f->power_factor) prod *= (std::fabs(p) <= 1.1920929e-7f) ? 1.0f : p;
  // One scale serves torque and power. A peak power of 200 with increments of 20, a factor of 1.1
  // and the setup at 1 gives (1 + 0.1) * 1.1 = 1.21, hence 242.
  float sc = (1.0f + inc / f->peak_power) * s.power * prod;
  cd->peak_torque = f->peak_torque * sc;
  cd->peak_power = f->peak_power * sc;
  cd->peak_torque_rpm = f->peak_torque_rpm;
  cd->peak_power_rpm = f->peak_power_rpm;
  cd->idle_rpm = f->idle_rpm;
  cd->limit_rpm = f->limit_rpm;
  cd->engine_inertia = f->engine_inertia;
  cd->engine_friction = f->engine_friction;
  cd->fuel_use = f->fuel_use;
  cd->fuel_load = f->fuel_capacity * s.fuel;
  cd->final_drive = InterpIn(f->final_drive[0], f->final_drive[1], s.final_drive);
  // A car file with its own gears overrides the setup's, reverse included.
  if (std::fabs(f->gear_ratio[0]) > 1.1920929e-7f) {
    for (int i = 0; i < 7; i++) cd->gear_ratio[i] = f->gear_ratio[i];
    cd->reverse_ratio = f->reverse_ratio;
  } else {
    for (int i = 0; i < 7; i++) cd->gear_ratio[i] = s.gear_ratio[i];
    cd->reverse_ratio = s.reverse_ratio;
  }
  // Clears ratios beyond the car's gear count: with 5 gears, indexes 6 and 5 become zero and index
  // 4 stays.
  if (f->num_gears < 7) cd->gear_ratio[6] = 0.0f;
  if (f->num_gears < 6) cd->gear_ratio[5] = 0.0f;
  if (f->num_gears < 5) cd->gear_ratio[4] = 0.0f;
  cd->rear_drive = f->rear_drive;
  for (int i = 0; i < 3; i++) cd->diff_lock[i] = f->diff_lock[i];
  cd->drive_value = f->drive_value;
  cd->gearbox_friction = f->gearbox_friction;
  // The order must match susp0 and susp1, which hold the same twelve quantities in front and rear
  // pairs.
  const float sl[12] = {s.spring[0],    s.spring[1],    s.bump0,     s.bump1,     s.rebound0,  s.rebound1,
                        s.anti_roll[0], s.anti_roll[1], s.camber[0], s.camber[1], s.toe_in[0], s.toe_in[1]};
  float v[12];
  for (int i = 0; i < 12; i++) v[i] = Interp(f->susp0[i], f->susp1[i], sl[i]);
  for (int k = 0; k < 2; k++) {
    // Springs are computed again through InterpIn instead of using v[k], so that rounding can't
    // take them below the minimum that was validated.
    cd->spring[k] = InterpIn(f->susp0[k], f->susp1[k], sl[k]);
    cd->bump[k] = v[2 + k];
    cd->rebound[k] = v[4 + k];
    cd->anti_roll[k] = v[6 + k];
    cd->camber[k] = v[8 + k];
    cd->toe_in[k] = v[10 + k];
    cd->anti_pitch[k] = f->anti_pitch[k];
    cd->camber_gain[k] = f->camber_gain[k];
    cd->toe_gain[k] = f->toe_gain[k];
    cd->compliance_a[k] = f->steer_compliance[k];
    cd->compliance_b[k] = f->camber_compliance[k];
    cd->tire_scale_a[k] = f->tire_factor[k];
    cd->tire_scale_b[k] = f->tire_factor[2 + k];
    cd->drag_point[k] = f->drag_point[k];
  }
  cd->steer_geometry = f->caster;
  cd->cg_height = f->cg_height;
  cd->steer_lock = f->steer_lock * s.wheel_lock;
  for (int i = 0; i < 3; i++) {
    cd->tire[0][i] = f->tire_front[i];
    cd->tire[1][i] = f->tire_rear[i];
    cd->drag_coef[i] = f->drag_coef[i];
  }
  // The bias moves both axles at once. With a maximum of 1000, minimums of 600 front and 400 rear
  // and a bias of 0.4, the front gets 840 and the rear 640.
  cd->brake[0] = f->brake_max + (f->brake_front_min - f->brake_max) * s.brake_bias;
  cd->brake[1] = f->brake_rear_min + (f->brake_max - f->brake_rear_min) * s.brake_bias;
  cd->reserved352 = 0.0f;
  cd->roll_drag_speed = f->roll_drag_speed;
  cd->roll_drag = f->roll_drag;
  cd->area = f->area;
  float front = Interp(f->spoiler0[0], f->spoiler1[0], s.spoiler[0]);
  float rear = Interp(f->spoiler0[1], f->spoiler1[1], s.spoiler[1]);
  // A kit replaces both spoiler values, but only if its front value is nonzero; otherwise the
  // setup's spoiler positions stand. The kit's rear value is taken even when it is zero.
  if (s.aero_kit == 1 && f->kit1[0] != 0.0f) {
    front = f->kit1[0];
    rear = f->kit1[1];
  } else if (s.aero_kit == 2 && f->kit2[0] != 0.0f) {
    front = f->kit2[0];
    rear = f->kit2[1];
  }
  cd->wing_lift[0] = f->wing_lift[0] + front;
  cd->wing_lift[1] = f->wing_lift[1] + rear;
  // Drag grows with the size of the spoiler or kit value whatever its sign. The body's own
  // wing_lift adds none here.
  cd->wing_drag[0] = std::fabs(front) * f->wing_drag[0];
  cd->wing_drag[1] = std::fabs(rear) * f->wing_drag[1];
}

// Strips the folder and the extension: "cars/gt.v2/red.car" gives "red". The dot is searched for
// only after the last slash of either kind, so dots in folder names don't count.
void CarFileBaseName(char* out, size_t len, const char* name) {
  const char* a = strrchr(name, '\\');
  const char* b = strrchr(name, '/');
  const char* start = a ? a + 1 : name;
  if (b && b + 1 > start) start = b + 1;
  const char* dot = strrchr(start, '.');
  size_t n = dot ? (size_t)(dot - start) : strlen(start);
  CopyName(out, len, start, n);
}

// cd is written only after the load succeeds, so a failure leaves it untouched.
bool CarFileParse(CarData* cd, const CarSetup* setup, const char* name, const unsigned char* selection,
                  int selection_len) {
  CarFile image;
  if (!CarFileLoad(&image, name, selection, selection_len)) {
    LogReport("Couldn't parse carfile \"%.*s\"", LOG_CLIP, name);
    return false;
  }
  CarFileMakeCarData(cd, setup, &image);
  CarFileBaseName(cd->name, sizeof cd->name, name);
  return true;
}

// Most values are positions from 0 to 1 within a car's own ranges, while the gears are real
// ratios. Version, size and name are left alone, which lets CarFileLoadSetupResource use this on a
// setup whose header is already set.
void CarFileGenericValues(CarSetup* s) {
  s->final_drive = 0.7f;
  s->power = 1.0f;
  s->brake_bias = 0.4f;
  s->reserved12 = 0.5f;
  s->bump0 = 0.7f;
  s->bump1 = 0.5f;
  s->rebound0 = 0.9f;
  s->rebound1 = 0.7f;
  s->anti_roll[0] = 0.8f;
  s->anti_roll[1] = 0.1f;
  s->spring[0] = 0.7f;
  s->spring[1] = 0.5f;
  s->ride_height[0] = s->ride_height[1] = 0.0f;
  s->spoiler[0] = 0.2f;
  s->spoiler[1] = 0.5f;
  const float g[7] = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f, 0.5f, 0.0f};
  for (int i = 0; i < 7; i++) s->gear_ratio[i] = g[i];
  s->reverse_ratio = 2.66f;
  s->aero_kit = 0;
  s->fuel = 1.0f;
  s->camber[0] = s->camber[1] = 0.5f;
  s->toe_in[0] = s->toe_in[1] = 0.5f;
  s->wheel_lock = 1.0f;
}

// Clearing the whole struct first also zeroes the rest of the name, so saved files hold no stray
// bytes there.
void CarFileGenericSetup(CarSetup* s) {
  memset(s, 0, sizeof *s);
  CarFileGenericValues(s);
  s->version = 1;
  s->size = 212;
  strcpy(s->name, "Default Setup");
}

// setup ends up with usable values either way: false means they are the generic ones. Its version,
// size and name are not touched.
bool CarFileLoadSetupResource(CarSetup* setup, const char* name) {
  int ver = 0, size = 0;
  const void* r = ResourceGetQuiet(name, CCS0_TYPE, &ver, &size, nullptr, nullptr);
  bool ok = false;
  if (r) {
    if (ver != CARSETUP_RES_VERSION) {
      LogReport("%.*s: Mismatched carsetup version! (%d != %d)", LOG_CLIP, name, ver, CARSETUP_RES_VERSION);
    } else if (size != CARSETUP_VALUES) {
      LogReport("%.*s: Mismatched carsetup size! (%d != %d)", LOG_CLIP, name, size, CARSETUP_VALUES);
    } else {
      memcpy(setup, r, CARSETUP_VALUES);
      CarSetupSanitize(setup);
      ok = true;
    }
    ResourceForget(r);
  }
  if (!ok) CarFileGenericValues(setup);
  return ok;
}

// Tries the named setup, then the car's own, then default.ccs, and finally the built-in values.
// The name stays empty except in the last case, where CarFileGenericSetup writes one.
void CarFileDefaultSetup(CarSetup* setup, const char* car, const char* setup_name) {
  setup->version = 1;
  setup->size = 212;
  setup->name[0] = 0;
  char n1[96], n2[96];
  // The text is cut at 80 characters, so with ".ccs" and the terminator it needs at most 85 of the
  // 96 bytes. A null name gives just ".ccs".
  snprintf(n1, sizeof n1, "%.80s.ccs", setup_name ? setup_name : "");
  snprintf(n2, sizeof n2, "%.80s.ccs", car ? car : "");
  if (CarFileLoadSetupResource(setup, n1)) return;
  if (CarFileLoadSetupResource(setup, n2)) {
    LogReport("Using %s", n2);
    return;
  }
  if (CarFileLoadSetupResource(setup, "default.ccs")) {
    LogReport("Can't find %s... using default.ccs", n1);
    return;
  }
  LogReport("Can't find any defaults--using generic");
  CarFileGenericSetup(setup);
}

// Car "gt" and setup "wet" give "setups\gt_wet.csu" under the user folder. Slashes and colons are
// refused so that neither name can point to another folder. A path that doesn't fit also returns
// false, and out may then hold a cut one.
bool CarFileSetupPath(char* out, size_t len, const char* car, const char* setup_name) {
  if (!car || !setup_name || !*car || !*setup_name) return false;
  if (!FileNameIsPlain(car) || !FileNameIsPlain(setup_name)) return false;
  for (const char* s : {car, setup_name})
    if (strchr(s, '/') || strchr(s, '\\') || strchr(s, ':')) return false;
  const char* user = ResourceUserFolder();
  int n = snprintf(out, len, "%ssetups\\%s_%s.csu", user ? user : "", car, setup_name);
  return n > 0 && (size_t)n < len;
}

// Rejects a wrong size, version or wheel lock, but repairs the other values through
// CarSetupSanitize. out is written only once every test has passed.
bool CarSetupParse(const unsigned char* data, size_t n, CarSetup* out, std::string* err) {
  if (!data || n != sizeof(CarSetup)) return Fail(err, "setup is not 212 bytes");
  CarSetup s;
  memcpy(&s, data, sizeof s);
  if (s.version != 1 || s.size != (int)sizeof(CarSetup)) {
    char why[64];
    snprintf(why, sizeof why, "version %d and size %d, not 1 and %d", s.version, s.size, (int)sizeof(CarSetup));
    return Fail(err, why);
  }
  // Sanitising keeps the lock at most 1; below 0.01 no race takes the car.
  if (s.wheel_lock < 0.01f) {
    char why[64];
    snprintf(why, sizeof why, "wheel lock %g below 0.01", (double)s.wheel_lock);
    return Fail(err, why);
  }
  *out = s;
  // The name comes straight from the file and may lack a terminator.
  out->name[63] = 0;
  CarSetupSanitize(out);
  return true;
}

namespace {

// A damaged setup file is copied aside before the garage writes over it.
void KeepDamagedSetup(const char* path, UserFileDamage* damage) {
  // Filled even when the caller passes no damage pointer, because the log messages need it. kept
  // tells the caller whether a copy of the old file exists.
  UserFileDamage d;
  d.damaged = true;
  d.kept = FileKeepBad(path, &d.bad);
  if (d.kept)
    LogReport("The damaged setup file is kept as %.*s", LOG_CLIP, FileShownPath(d.bad.c_str()).c_str());
  else
    LogReport("Can't keep the damaged setup file %.*s: it is not written over", LOG_CLIP, FileShownPath(path).c_str());
  if (damage) *damage = d;
}

}  // namespace

// setup is filled on every path; false means it holds defaults. damage separates a file that is
// merely missing, which leaves it clear, from one that exists but can't be used.
bool CarFileLoadSetup(CarSetup* setup, const char* car, const char* setup_name, UserFileDamage* damage) {
  if (damage) *damage = UserFileDamage{};
  char path[1024];
  if (!CarFileSetupPath(path, sizeof path, car, setup_name)) {
    LogReport("Bad setup name--using default");
    CarFileDefaultSetup(setup, car, setup_name);
    return false;
  }
  file_id f = FileOpenRead(path);
  if (f == FILEID_INVALID) {
    LogReport("Can't open %.*s--using default", LOG_CLIP, FileShownPath(path).c_str());
    // Something that is not a file at the name (a folder, a pipe) is damaged.
    if (FileIsInTheWay(path)) KeepDamagedSetup(path, damage);
    CarFileDefaultSetup(setup, car, setup_name);
    return false;
  }
  unsigned size = FileSize(f);
  unsigned char buf[sizeof(CarSetup)];
  // An exact match is required before reading, so the file always fits buf.
  if (size != sizeof(CarSetup)) {
    LogReport("Wrong CarSetupSize: %d (expecting %d)", (int)size, (int)sizeof(CarSetup));
    // Closed before KeepDamagedSetup works on the same path.
    FileClose(&f);
    KeepDamagedSetup(path, damage);
    CarFileDefaultSetup(setup, car, setup_name);
    return false;
  }
  bool ok = FileReadUser(f, buf, sizeof buf);
  FileClose(&f);
  // This text stands when the read itself fails, since the || then skips CarSetupParse and nothing
  // else fills err.
  std::string err = "unreadable";
  if (!ok || !CarSetupParse(buf, sizeof buf, setup, &err)) {
    LogReport("Can't read %.*s (%.*s)--using default", LOG_CLIP, FileShownPath(path).c_str(), LOG_CLIP, err.c_str());
    KeepDamagedSetup(path, damage);
    CarFileDefaultSetup(setup, car, setup_name);
    return false;
  }
  return true;
}

// Copies only the value block, without version, size or name. The values are defaults when it
// returns false, and a damaged file is not reported to the caller.
bool CarFileLoadSetupValues(void* out140, const char* car, const char* setup_name) {
  CarSetup s;
  bool ok = CarFileLoadSetup(&s, car, setup_name);
  memcpy(out140, &s, CARSETUP_VALUES);
  return ok;
}

// Stamps version and size into the caller's setup, because CarSetupParse refuses a file without
// them. Values are written as they stand and are sanitised when loaded again.
bool CarFileSaveSetup(CarSetup* setup, const char* car, const char* setup_name) {
  char path[1024];
  if (!CarFileSetupPath(path, sizeof path, car, setup_name)) {
    LogReport("Can't create setup file \"%.*s\"", LOG_CLIP, setup_name ? setup_name : "");
    return false;
  }
  // Has to precede the save, so that the folder is there on the first use.
  FileMakePath(path);
  setup->version = 1;
  setup->size = 212;
  if (!FileSaveAtomic(path, setup, sizeof *setup)) {
    LogReport("Can't create setup file \"%.*s\"", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}
