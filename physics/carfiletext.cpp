// Car descriptions as text.
#include "physics/carfiletext.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physics/carfile_local.h"
#include "physics/tire.h"
#include "useful/textscan.h"

namespace {

// Turns the text description of a car into a CarDesc: the car file values, both tyres, a setup,
// the eye position and the upgrades. Three tables map a key to a byte offset, a value count and a
// number type, so one routine can write into different structs through a byte pointer.
// CarDescParse takes the text line by line, picks the table from the key's prefix and stops at the
// first error. Checks that need the complete car run after the last line, so keys may come in any
// order.
struct Field {
  const char* name;
  size_t offset;
  int count;
  bool is_int;
};

// The key is the member's own spelling, so renaming a CarFile member also changes the text format.
// The count is written by hand and must not exceed the member's array length, because SetValues
// writes that many 4-byte values.
#define F(n, c) \
  { #n, offsetof(CarFile, n), c, false }
// unused468 has no entry, so a line or patch naming it is refused as unknown.
const Field kCarFields[] = {
    F(mass, 1),
    F(inertia, 3),
    F(width, 1),
    F(body_dimension, 1),
    F(track_front, 1),
    F(track_rear, 1),
    F(ride_front, 2),
    F(ride_rear, 2),
    F(wheelbase, 1),
    F(front_weight, 1),
    F(peak_power, 1),
    F(peak_power_rpm, 1),
    F(peak_torque, 1),
    F(peak_torque_rpm, 1),
    F(idle_rpm, 1),
    F(limit_rpm, 1),
    F(engine_inertia, 1),
    F(engine_friction, 1),
    F(fuel_use, 1),
    F(fuel_capacity, 1),
    F(power_factor, 6),
    F(power_increment, 12),
    F(mass_increment, 8),
    F(final_drive, 2),
    F(rear_drive, 1),
    F(diff_lock, 3),
    F(drive_value, 1),
    F(gearbox_friction, 1),
    F(gear_ratio, 7),
    F(reverse_ratio, 1),
    {"num_gears", offsetof(CarFile, num_gears), 1, true},
    F(susp0, 12),
    F(susp1, 12),
    F(caster, 1),
    F(anti_pitch, 2),
    F(camber_gain, 2),
    F(toe_gain, 2),
    F(steer_compliance, 2),
    F(camber_compliance, 2),
    F(cg_height, 1),
    F(steer_lock, 1),
    F(tire_front, 3),
    F(tire_rear, 3),
    F(tire_factor, 4),
    F(brake_front_min, 1),
    F(brake_rear_min, 1),
    F(brake_max, 1),
    F(roll_drag_speed, 1),
    F(roll_drag, 1),
    F(area, 1),
    F(drag_point, 2),
    F(drag_coef, 3),
    F(wing_lift, 2),
    F(spoiler0, 2),
    F(spoiler1, 2),
    F(wing_drag, 2),
    F(kit1, 2),
    F(kit2, 2),
};
#undef F
#define T(n) \
  { #n, offsetof(TireDesc, n), 1, false }
const Field kTireFields[] = {
    T(ref_width),
    T(ref_aspect),
    T(ref_rim),
    T(mass),
    T(inertia),
    T(B),
    T(C),
    T(D),
    T(E),
    T(grip_load1),
    T(grip_mu1),
    T(grip_load2),
    T(grip_mu2),
    T(stiff_load1),
    T(stiff_1),
    T(stiff_load2),
    T(stiff_2),
    T(camber_stiffness),
    T(long_stiffness),
    T(long_grip),
    T(camber_grip_angle),
    T(camber_grip_gain),
};
#undef T
#define S(n, c) \
  { #n, offsetof(CarSetup, n), c, false }
// The reserved members, version, size and name have no entry, so a "setup." line can't set them.
const Field kSetupFields[] = {
    S(final_drive, 1),   S(power, 1),
    S(brake_bias, 1),    S(bump0, 1),
    S(bump1, 1),         S(rebound0, 1),
    S(rebound1, 1),      S(anti_roll, 2),
    S(spring, 2),        S(ride_height, 2),
    S(spoiler, 2),       S(gear_ratio, 7),
    S(reverse_ratio, 1), {"aero_kit", offsetof(CarSetup, aero_kit), 1, true},
    S(fuel, 1),          S(camber, 2),
    S(toe_in, 2),        S(wheel_lock, 1),
};
#undef S

// Exact, case-sensitive match; null when the table has no such key.
template <size_t N>
const Field* Find(const Field (&t)[N], const std::string& name) {
  for (const Field& f : t)
    if (name == f.name) return &f;
  return nullptr;
}

bool NextNum(TextScan& in, double* v) {
  std::string_view w;
  return in.Word(&w) && TextToDouble(w, v);
}

// Takes exactly f.count numbers, no fewer and no more. Each is stored as it is read, so a failure
// leaves the earlier ones written.
bool SetValues(unsigned char* base, const Field& f, TextScan& in, std::string* why) {
  for (int i = 0; i < f.count; i++) {
    double v;
    if (!NextNum(in, &v)) {
      *why = std::string(f.name) + ": needs " + std::to_string(f.count) + " numbers";
      return false;
    }
    // Integer members need integer bits: 5 must be stored as 5, not as the bit pattern of 5.0f.
    if (f.is_int) {
      int32_t iv = (int32_t)v;
      memcpy(base + f.offset + 4 * i, &iv, 4);
    } else {
      float fv = (float)v;
      memcpy(base + f.offset + 4 * i, &fv, 4);
    }
  }
  if (!in.AtEnd()) {
    *why = std::string(f.name) + ": too many values";
    return false;
  }
  return true;
}

}  // namespace

// Resets *out first, so after a false return it may hold a partly read car. err may be null.
bool CarDescParse(const std::string& text, CarDesc* out, std::string* err) {
  *out = CarDesc();
  // Generic values go in before any line is read, so "setup." lines override them and unnamed
  // fields keep them.
  CarFileGenericSetup(&out->setup);
  TextScan in(text);
  int no = 0;
  // Captures no by reference, so the message carries the line number current at the time of the
  // call.
  auto fail = [&](const std::string& why) {
    if (err) *err = "line " + std::to_string(no) + ": " + why;
    return false;
  };
  while (in.NextLine()) {
    no = in.line();
    std::string key;
    in.Word(&key);
    std::string why;
    if (key == "name") {
      if (!in.Word(&out->name) || out->name.size() > 10) return fail("name: a name of 1 to 10 characters");
      for (char c : out->name)
        if (!isalnum((unsigned char)c) && c != '_') return fail("name: letters, digits and '_' only");
    } else if (key == "eye") {
      for (float& e : out->eye) {
        double v;
        if (!NextNum(in, &v)) return fail("eye: needs 3 numbers");
        e = (float)v;
      }
    } else if (key.rfind("tf.", 0) == 0 || key.rfind("tr.", 0) == 0) {
      // Both prefixes are three characters long, so "tf.mass" looks up "mass"; the second letter
      // then picks the front or rear tyre.
      const Field* f = Find(kTireFields, key.substr(3));
      if (!f) return fail("unknown tyre field " + key);
      TireDesc* t = key[1] == 'f' ? &out->tire_front : &out->tire_rear;
      if (!SetValues(reinterpret_cast<unsigned char*>(t), *f, in, &why)) return fail(why);
    } else if (key.rfind("setup.", 0) == 0) {
      const Field* f = Find(kSetupFields, key.substr(6));
      if (!f) return fail("unknown setup field " + key);
      if (!SetValues(reinterpret_cast<unsigned char*>(&out->setup), *f, in, &why)) return fail(why);
    } else if (key == "upgrade") {
      Upgrade u{};
      std::string name, req;
      if (!in.Word(&name) || !in.Word(&req) || name.size() > 63 || req.size() > 31)
        return fail("upgrade: NAME REQUIRES");
      // The limits of 63 and 31 characters leave room for the terminator in name[64] and
      // requires_name[32].
      strcpy(u.name, name.c_str());
      // A "-" means nothing is required and leaves requires_name empty.
      if (req != "-") strcpy(u.requires_name, req.c_str());
      for (int& s : u.shop) {
        double v;
        if (!NextNum(in, &v)) return fail("upgrade: three shop values");
        s = (int)v;
      }
      std::string p;
      // The rest of the line is patches, possibly none. Without "+INDEX" a patch changes element
      // 0.
      while (in.Word(&p)) {
        size_t eq = p.find('=');
        if (eq == std::string::npos) return fail("upgrade: FIELD[+INDEX]=VALUE");
        std::string fname = p.substr(0, eq);
        int index = 0;
        size_t plus = fname.find('+');
        if (plus != std::string::npos) {
          index = atoi(fname.c_str() + plus + 1);
          fname.resize(plus);
        }
        const Field* f = Find(kCarFields, fname);
        double v;
        if (!f || index < 0 || index >= f->count || !TextToDouble(p.substr(eq + 1), &v))
          return fail("upgrade: bad patch " + p);
        UpgradePatch patch;
        // Each element is 4 bytes: "inertia+2=5" gives 4 + 4 * 2 = 12, the third inertia value.
        patch.offset = (int32_t)(f->offset + 4 * index);
        if (f->is_int) {
          patch.value = (int32_t)v;
        } else {
          float fv = (float)v;
          // The patch holds raw bits, so a float is copied bytewise; a cast would turn 0.5 into 0.
          memcpy(&patch.value, &fv, 4);
        }
        UpgradeAccess::Patches(u).push_back(patch);
      }
      out->upgrades.upgrades.push_back(u);
    } else {
      const Field* f = Find(kCarFields, key);
      if (!f) return fail("unknown field " + key);
      if (!SetValues(reinterpret_cast<unsigned char*>(&out->file), *f, in, &why)) return fail(why);
    }
  }
  no = 0;
  if (out->name.empty()) return fail("no name");
  std::string why;
  if (!CarFileValidate(out->file, &why)) return fail("car: " + why);
  if (!TireDescValidate(out->tire_front, &why)) return fail("front tyre: " + why);
  if (!TireDescValidate(out->tire_rear, &why)) return fail("rear tyre: " + why);
  // A zero first gear in the car file is accepted only if the setup supplies one above 0.01. The
  // negated comparison also refuses NaN.
  if (out->file.gear_ratio[0] == 0.0f && !(out->setup.gear_ratio[0] > 0.01f)) return fail("setup: no first gear");
  // Clears all 32 bytes so that nothing but zeros follows the new names. A car named "abc" gets
  // the tyres "abcf" and "abcr".
  for (int i = 0; i < 32; i++) {
    out->tire_front.name[i] = 0;
    out->tire_rear.name[i] = 0;
  }
  snprintf(out->tire_front.name, 32, "%sf", out->name.c_str());
  snprintf(out->tire_rear.name, 32, "%sr", out->name.c_str());
  strcpy(out->setup.name, "Default Setup");
  return true;
}
