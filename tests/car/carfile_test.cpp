// Car files, upgrade sets, setups and the car data made of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "kernel_fixture.h"
#include "physics/carfile.h"
#include "physics/carfile_local.h"
#include "physics/carfiletext.h"
#include "special_files.h"
#include "useful/file.h"
#include "useful/resource.h"

namespace {

// The tests change fields of the returned copy freely, because the text file is parsed afresh on
// each call. EXPECT is used here since ASSERT needs a function that returns void.
CarDesc Zorvo() {
  CarDesc d;
  std::string err;
  EXPECT_TRUE(CarDescParse(ztest::ReadFile(std::string(ZORVO_SOURCE_DIR) + "/data/cars/zorvo.txt"), &d, &err)) << err;
  return d;
}

// The baseline the tests start from before they move single sliders. Its front spring slider is
// 0.7, for instance, which the expected values below rely on.
CarSetup Generic() {
  CarSetup s;
  CarFileGenericSetup(&s);
  return s;
}

// Resources in a temporary installation: a set with the given car file
// image and upgrade set.
ztest::KernelOptions Mem() {
  ztest::KernelOptions o;
  o.mem = true;
  return o;
}

// The working directory and the resource system belong to the whole process, so two of these must
// not overlap. Tests that need several put each one in a block of its own.
class Res {
 public:
  Res() : k_(Mem()) {
    // The old directory is recorded before the move into the scope's root. ResourceBegin is given
    // "." and so must come after the move.
    EXPECT_TRUE(getcwd(cwd_, sizeof cwd_));
    EXPECT_EQ(chdir(k_.root().c_str()), 0);
    EXPECT_TRUE(ResourceBegin(".", "."));
  }
  ~Res() {
    // Resources are let go while the resource system is still up, and the directory is restored
    // before k_ goes: members are destroyed after this body has run.
    ResourceFreeAll();
    ResourceEnd();
    if (chdir(cwd_) != 0) ADD_FAILURE();
  }
  // Builds a resource set holding the car file and, unless ugs is empty, an upgrade set, then
  // writes it to the temporary root and loads it. cf_size and cf_ver let a test store a car file
  // of the wrong length or version.
  void Load(const CarFile& f, const std::vector<unsigned char>& ugs, int cf_size = 552, int cf_ver = 6) {
    ResourceSetWriter w;
    std::string err;
    // The buffer has the full 552 bytes while CarFileToBytes fills it and is resized afterwards,
    // so a cf_size of 548 drops the last four bytes of a complete image.
    std::vector<unsigned char> cf(552);
    CarFileToBytes(f, cf.data());
    cf.resize(cf_size);
    EXPECT_TRUE(w.Add("test.cf", CARF_TYPE, cf_ver, cf.data(), cf.size(), false, &err)) << err;
    if (!ugs.empty()) {
      EXPECT_TRUE(w.Add("test.ugs", UPGS_TYPE, 1, ugs.data(), ugs.size(), false, &err)) << err;
    }
    std::vector<uint8_t> img = w.Build();
    ztest::WriteFile(k_.file("test.car"), std::string(img.begin(), img.end()));
    ResourceSetLoad("test.car");
  }
  // Public so that tests can read the log and find the root folder.
  ztest::KernelScope k_;

 private:
  char cwd_[4096] = {};
};

}  // namespace

TEST(CarFile, CarDataFromFileAndSetup) {
  CarDesc d = Zorvo();
  CarFile f = d.file;
  CarSetup s = Generic();
  CarData cd{};
  // Ratios from the setup when the file's first fixed ratio is 0.
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_EQ(cd.size, 480);
  EXPECT_FLOAT_EQ(cd.gear_ratio[0], 2.66f);
  EXPECT_FLOAT_EQ(cd.reverse_ratio, 2.66f);
  EXPECT_FLOAT_EQ(cd.final_drive, 3.2f + 0.5f * 0.7f);
  // Sliders interpolate between two ends given by the car file: slider 0.7 over 300 to 500 gives
  // 300 + 200 x 0.7 = 440.
  EXPECT_FLOAT_EQ(cd.spring[0], 300 + 200 * 0.7f);
  // A non-zero first ratio takes all of the file's, reverse included; 4 gears clear 5 to 7.
  const float fixed[7] = {3, 2, 1.5f, 1.1f, 0.9f, 0.8f, 0.7f};
  // The first fixed ratio is now 3 instead of 0, which switches the source of the ratios from the
  // setup to the file.
  memcpy(f.gear_ratio, fixed, sizeof fixed);
  f.reverse_ratio = 3.1f;
  f.num_gears = 4;
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_FLOAT_EQ(cd.gear_ratio[0], 3.0f);
  EXPECT_FLOAT_EQ(cd.gear_ratio[3], 1.1f);
  EXPECT_EQ(cd.gear_ratio[4], 0.0f);
  EXPECT_EQ(cd.gear_ratio[6], 0.0f);
  EXPECT_FLOAT_EQ(cd.reverse_ratio, 3.1f);
  f.num_gears = 3;
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_FLOAT_EQ(cd.gear_ratio[3], 1.1f);  // gears 1 to 4 are never cleared
  // Power scale: all factors 0 and no increments give the setup's power.
  s.power = 0.8f;
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_FLOAT_EQ(cd.peak_power, f.peak_power * 0.8f);
  // An increment is added to the file's power before the setup scales it: (1 + 30 / peak) x peak x
  // 0.8 is (peak + 30) x 0.8, so 24 more than in the step before. The division and multiplication
  // round, hence the tolerance.
  f.power_increment[0] = 30;
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_NEAR(cd.peak_power, f.peak_power * (1 + 30 / f.peak_power) * 0.8f, 1e-3f);
  // Brakes at bias 0.5 with equal minima: both axles (m + M) / 2.
  s = Generic();
  // With equal minima the two axles differ by bias alone, and at 0.5 they come out the same: (600
  // + 1400) / 2 = 1000.
  f.brake_front_min = f.brake_rear_min = 600;
  f.brake_max = 1400;
  s.brake_bias = 0.5f;
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_FLOAT_EQ(cd.brake[0], 1000);
  EXPECT_FLOAT_EQ(cd.brake[1], 1000);
}

TEST(CarFile, SpoilersAndAeroKits) {
  CarFile f = Zorvo().file;
  // A front value of 0 marks the kit as absent even though its rear value is set. Choosing kit 1
  // then falls back to the spoiler's -0.2, as does the unknown kit 7.
  f.kit1[0] = 0;  // no kit 1
  f.kit1[1] = -0.5f;
  f.kit2[0] = -0.3f;
  f.kit2[1] = -0.4f;
  // Both spoiler values are equal, so the expected front value does not hang on the setup's
  // spoiler slider.
  f.spoiler0[0] = -0.2f;
  f.spoiler1[0] = -0.2f;
  struct {
    int kit;
    float front;
  } cases[] = {{0, -0.2f}, {1, -0.2f}, {2, -0.3f}, {7, -0.2f}};
  for (auto& c : cases) {
    CarSetup s = Generic();
    s.aero_kit = c.kit;
    CarData cd{};
    CarFileMakeCarData(&cd, &s, &f);
    // The kit's value is added to the lift with its sign, but scales the drag by its magnitude:
    // -0.3 lowers the lift by 0.3 and gives 0.3 times the file's wing drag.
    EXPECT_FLOAT_EQ(cd.wing_lift[0], f.wing_lift[0] + c.front) << c.kit;
    EXPECT_FLOAT_EQ(cd.wing_drag[0], fabsf(c.front) * f.wing_drag[0]) << c.kit;  // positive drag
  }
}

TEST(CarFile, SetupValuesFromOutsideAreClamped) {
  CarFile f = Zorvo().file;
  CarSetup s = Generic();
  // Finite values beyond the slider range go to the nearer end: -5 acts as 0 and 7 as 1. Values
  // that are not numbers cannot be ordered, so they need a replacement instead, such as the
  // generic slider for the spring.
  s.spring[0] = -5;
  s.spring[1] = NAN;
  s.final_drive = 7;
  s.gear_ratio[0] = 0;
  s.gear_ratio[1] = INFINITY;
  s.wheel_lock = -1;
  s.aero_kit = 99;
  s.power = NAN;
  CarData cd{};
  CarFileMakeCarData(&cd, &s, &f);
  std::string err;
  EXPECT_TRUE(CarDataValidate(cd, &err)) << err;
  EXPECT_FLOAT_EQ(cd.spring[0], f.susp0[0]);
  EXPECT_FLOAT_EQ(cd.spring[1], f.susp0[1] + (f.susp1[1] - f.susp0[1]) * 0.5f);  // generic slider
  EXPECT_FLOAT_EQ(cd.final_drive, f.final_drive[1]);
  EXPECT_FLOAT_EQ(cd.gear_ratio[0], 2.66f);
  EXPECT_EQ(cd.gear_ratio[1], 0.0f);
  // Making car data accepts a negative wheel lock and turns it into 0. Reading a stored setup is
  // stricter and refuses a lock below 0.01, as the setup tests below show.
  EXPECT_EQ(cd.steer_lock, 0.0f);
  // A power that is not a number counts as a factor of 1, leaving the file's peak power unscaled.
  EXPECT_FLOAT_EQ(cd.peak_power, f.peak_power);
}

// Found by fuzzing: with a wide range, a + (b - a) x s rounds to 0 at s = 1.
TEST(CarFile, DividingValuesStayInsideTheirRangeAtTheSliderEnds) {
  CarFile f = Zorvo().file;
  // Floats near 1e7 are 1 apart, so 0.01 - 1e7 rounds to -1e7, and adding that to 1e7 at slider 1
  // gives 0 instead of 0.01. The spring and the final drive are divided by later, so the result
  // has to be held inside the file's range.
  f.susp0[1] = 1e7f;
  f.susp1[1] = 0.01f;
  f.final_drive[0] = 1e7f;
  f.final_drive[1] = 1e-6f;
  std::string err;
  ASSERT_TRUE(CarFileValidate(f, &err)) << err;
  CarSetup s = Generic();
  s.spring[1] = 1.0f;
  s.final_drive = 1.0f;
  CarData cd{};
  CarFileMakeCarData(&cd, &s, &f);
  EXPECT_TRUE(CarDataValidate(cd, &err)) << err;
  EXPECT_GE(cd.spring[1], 0.01f);
  EXPECT_GE(cd.final_drive, 1e-6f);
}

TEST(CarFile, FilesThatWouldDivideByZeroAreRefused) {
  struct {
    const char* what;
    void (*spoil)(CarFile&);
  } cases[] = {
      {"mass", [](CarFile& f) { f.mass = 0; }},
      {"inertia", [](CarFile& f) { f.inertia[1] = 0; }},
      {"engine inertia", [](CarFile& f) { f.engine_inertia = 0; }},
      {"equal rpm", [](CarFile& f) { f.peak_torque_rpm = f.peak_power_rpm; }},
      {"power", [](CarFile& f) { f.peak_power = 0; }},
      {"final drive", [](CarFile& f) { f.final_drive[0] = 0; }},
      {"spring", [](CarFile& f) { f.susp1[1] = 0; }},
      {"first gear", [](CarFile& f) { f.gear_ratio[0] = 0.005f; }},
      {"gears", [](CarFile& f) { f.num_gears = 0; }},
      {"tyre width", [](CarFile& f) { f.tire_rear[0] = 0; }},
      {"nan", [](CarFile& f) { f.area = NAN; }},
      {"overflows once scaled", [](CarFile& f) { f.area = 3e38f; }},
      {"idle at the limit", [](CarFile& f) { f.idle_rpm = f.limit_rpm; }},
      {"no torque at idle",
       [](CarFile& f) {
         // These values are set together because the refusal concerns the torque that results at
         // idle, not one field being out of range.
         f.peak_power = 100;
         f.peak_torque = 400;
         f.peak_torque_rpm = 4000;
         f.idle_rpm = 500;
       }},
      // Found by fuzzing: a spring too soft to be anything but zero, and
      // upgrades that leave no power or no idle torque at some setup.
      {"tiny spring", [](CarFile& f) { f.susp0[1] = 1e-27f; }},
      {"negative power factor", [](CarFile& f) { f.power_factor[0] = -1; }},
      {"upgrades cancel the power", [](CarFile& f) { f.power_increment[0] = -f.peak_power; }},
      {"no idle torque at low power", [](CarFile& f) { f.engine_friction = -0.01f; }},
  };
  std::string err;
  // The unspoiled file must pass first; otherwise the refusals below would prove nothing about the
  // field each case changes.
  EXPECT_TRUE(CarFileValidate(Zorvo().file, &err)) << err;
  for (auto& c : cases) {
    // A fresh file for each case keeps one spoiled field from causing the next refusal.
    CarFile f = Zorvo().file;
    c.spoil(f);
    EXPECT_FALSE(CarFileValidate(f, &err)) << c.what;
  }
}

TEST(CarFile, UpgradeSetsAreCheckedAgainstTheirImage) {
  UpgradeSet set;
  Upgrade u{};
  strcpy(u.name, "turbo");
  // A patch is a byte offset into the car file image and the 32 bits to store there. Offset 120 is
  // power_increment[0], as the loading test below shows.
  UpgradeAccess::Patches(u).push_back({120, 0x41A00000});  // 20.0f
  set.upgrades.push_back(u);
  std::vector<unsigned char> img = UpgradeSetWrite(set);
  UpgradeSet back;
  std::string err;
  ASSERT_TRUE(UpgradeSetParse(img.data(), img.size(), &back, &err)) << err;
  ASSERT_EQ(back.upgrades.size(), 1u);
  EXPECT_STREQ(back.upgrades[0].name, "turbo");
  struct {
    const char* what;
    void (*spoil)(std::vector<unsigned char>&);
  } bad[] = {
      {"count",
       [](std::vector<unsigned char>& b) {
         // The count is at byte 0 and the offsets start at byte 4. The first upgrade begins at
         // 1028, which leaves room for (1028 - 4) / 4 = 256 offsets, so 257 is one too many.
         int32_t c = 257;
         memcpy(b.data(), &c, 4);
       }},
      {"negative count",
       [](std::vector<unsigned char>& b) {
         int32_t c = -1;
         memcpy(b.data(), &c, 4);
       }},
      {"offset",
       [](std::vector<unsigned char>& b) {
         int32_t o = 100000;
         memcpy(b.data() + 4, &o, 4);
       }},
      {"patch count",
       [](std::vector<unsigned char>& b) {
         int32_t c = 1000;
         memcpy(b.data() + 1028 + 108, &c, 4);
       }},
      {"patch past the image",
       [](std::vector<unsigned char>& b) {
         // The car file image is 552 bytes long, so offset 552 is the first one outside it. A
         // four-byte patch can start at 548 at the latest.
         int32_t o = 552;
         memcpy(b.data() + 1028 + 112, &o, 4);
       }},
      {"negative patch",
       [](std::vector<unsigned char>& b) {
         int32_t o = -4;
         memcpy(b.data() + 1028 + 112, &o, 4);
       }},
      {"unaligned patch",
       [](std::vector<unsigned char>& b) {
         // 122 lies inside the image but is not a multiple of 4, so the patch would straddle two
         // of its words.
         int32_t o = 122;
         memcpy(b.data() + 1028 + 112, &o, 4);
       }},
      {"short", [](std::vector<unsigned char>& b) { b.resize(1000); }},
  };
  for (auto& c : bad) {
    // Each case damages its own copy of the good image, so a refusal comes from that one change.
    std::vector<unsigned char> b = img;
    c.spoil(b);
    EXPECT_FALSE(UpgradeSetParse(b.data(), b.size(), &back, &err)) << c.what;
  }
}

TEST(CarFile, LoadAppliesSelectedUpgradesInOrder) {
  Res r;
  CarFile f = Zorvo().file;
  UpgradeSet set;
  Upgrade a{}, b{};
  strcpy(a.name, "a");
  strcpy(b.name, "b");
  float p1 = 10, p2 = 25;
  int32_t v1, v2;
  // Patches hold raw 32-bit words, so the bits of the floats are copied; a plain conversion would
  // store the integers 10 and 25.
  memcpy(&v1, &p1, 4);
  memcpy(&v2, &p2, 4);
  UpgradeAccess::Patches(a).push_back({120, v1});
  UpgradeAccess::Patches(b).push_back({120, v2});
  set.upgrades = {a, b};
  r.Load(f, UpgradeSetWrite(set));
  CarFile img;
  const unsigned char both[2] = {1, 1}, first[2] = {1, 0};
  ASSERT_TRUE(CarFileLoad(&img, "test.cf", both, 2));
  // Both upgrades write the same word. The result is 25, not 35, because a patch overwrites and
  // does not add.
  EXPECT_FLOAT_EQ(img.power_increment[0], 25);  // later patches win
  ASSERT_TRUE(CarFileLoad(&img, "test.cf", first, 2));
  // Each load starts again from the stored image: the 25 of the load before is gone.
  EXPECT_FLOAT_EQ(img.power_increment[0], 10);
  // A selection shorter than the set is not read past its end.
  ASSERT_TRUE(CarFileLoad(&img, "test.cf", first, 1));
  EXPECT_FLOAT_EQ(img.power_increment[0], 10);
  CarData cd{};
  CarSetup s = Generic();
  ASSERT_TRUE(CarFileParse(&cd, &s, "test.cf", nullptr, 0));
  EXPECT_STREQ(cd.name, "test");
  char base[32];
  for (const char* n : {"cars\\zorvo.cf", "cars/zorvo.cf", "a\\b/zorvo", "zorvo.x.cf"}) {
    CarFileBaseName(base, sizeof base, n);
    // Both kinds of slash end a folder, and just the last extension is cut, so "zorvo.x.cf" keeps
    // its inner dot. That is the one name here starting with 'z'.
    EXPECT_STREQ(base, n[0] == 'z' ? "zorvo.x" : "zorvo") << n;
  }
  EXPECT_FALSE(CarFileLoad(&img, "missing.cf", nullptr, 0));
}

TEST(CarFile, BadCarFilesAreRefusedOrFatal) {
  {
    Res r;
    CarFile f = Zorvo().file;
    f.susp0[0] = 0;
    r.Load(f, {});
    CarFile img;
    EXPECT_FALSE(CarFileLoad(&img, "test.cf", nullptr, 0));  // zero spring refused
  }
  {
    Res r;
    // The contents are good and the length is right; the resource's version alone causes the
    // refusal, which returns false and leaves a line in the log.
    r.Load(Zorvo().file, {}, 552, 5);
    CarFile img;
    EXPECT_FALSE(CarFileLoad(&img, "test.cf", nullptr, 0));
    EXPECT_NE(r.k_.LogText().find("Wrong carfile version: 5 (expecting 6)"), std::string::npos);
  }
  // A wrong length ends the process where bad contents or a wrong version return false. The
  // statement runs in a child process, so its change of directory does not reach the tests that
  // follow.
  EXPECT_DEATH(
      {
        Res r;
        r.Load(Zorvo().file, {}, 548);
        CarFile img;
        CarFileLoad(&img, "test.cf", nullptr, 0);
      },
      "");
}

TEST(CarSetups, StoredPerCarAndTrackAndReadBack) {
  Res r;
  CarSetup a = Generic(), b = Generic(), got;
  a.spring[0] = 0.1f;
  b.spring[0] = 0.9f;
  // Both setups are saved for the same track before either is read, which would expose a file name
  // made from the track alone.
  ASSERT_TRUE(CarFileSaveSetup(&a, "zorvo", "hell"));
  ASSERT_TRUE(CarFileSaveSetup(&b, "kestrel", "hell"));
  ASSERT_TRUE(CarFileLoadSetup(&got, "zorvo", "hell"));
  EXPECT_FLOAT_EQ(got.spring[0], 0.1f);  // the other car's setup did not replace it
  ASSERT_TRUE(CarFileLoadSetup(&got, "kestrel", "hell"));
  EXPECT_FLOAT_EQ(got.spring[0], 0.9f);
  // Names with separators or ".." are refused; the defaults are used.
  EXPECT_FALSE(CarFileSaveSetup(&a, "zorvo", "..\\evil"));
  EXPECT_FALSE(CarFileSaveSetup(&a, "zor/vo", "hell"));
  EXPECT_FALSE(CarFileLoadSetup(&got, "zorvo", "../hell"));
  // A failed load still fills the caller's setup, so the result can be used whatever the return
  // value.
  EXPECT_STREQ(got.name, "Default Setup");  // generic chain
  // A file of 211 bytes is not read; an unterminated name is cut; version 2 is refused.
  char path[1024], host[1024];
  ASSERT_TRUE(CarFileSetupPath(path, sizeof path, "zorvo", "dundas"));
  ASSERT_TRUE(FileHostPath(path, host, sizeof host));
  unsigned char raw[212];
  memcpy(raw, &a, 212);
  // The name is the last 64 bytes of the 212, from 148 on. Filling it completely leaves no
  // terminator, so the reader must keep 63 characters and end the string itself.
  memset(raw + 148, 'x', 64);
  int32_t v2 = 2;
  memcpy(raw + 140, &v2, 4);
  ztest::WriteFile(host, std::string((char*)raw, 211));
  EXPECT_FALSE(CarFileLoadSetup(&got, "zorvo", "dundas"));
  // The length is right now, so the version word at 140 is what gets this file refused.
  ztest::WriteFile(host, std::string((char*)raw, 212));
  EXPECT_FALSE(CarFileLoadSetup(&got, "zorvo", "dundas"));
  EXPECT_STREQ(got.name, "Default Setup");
  int32_t v1 = 1;
  memcpy(raw + 140, &v1, 4);
  ztest::WriteFile(host, std::string((char*)raw, 212));
  EXPECT_TRUE(CarFileLoadSetup(&got, "zorvo", "dundas"));
  EXPECT_EQ(strlen(got.name), 63u);
}

// A user setup whose wheel lock no race takes is damaged: the defaults are used,
// the file is kept as ".bad" and the caller is told.
// The player's setup of zorvo on dundas: its game path and its host path,
// its folder made.
void DundasSetup(char (&path)[1024], char (&host)[1024]) {
  // The arrays are taken by reference so that sizeof gives 1024 here; as plain parameters they
  // would be pointers and sizeof would give a pointer's size.
  EXPECT_TRUE(CarFileSetupPath(path, sizeof path, "zorvo", "dundas"));
  EXPECT_TRUE(FileHostPath(path, host, sizeof host));
  FileMakePath(path);
}

TEST(CarSetups, AWheelLockNoRaceTakesMakesTheFileDamaged) {
  Res r;
  char path[1024], host[1024];
  DundasSetup(path, host);
  struct Case {
    const char* what;
    void (*spoil)(CarSetup*);
    const char* why;  // "" for a setup that is read
  } cases[] = {
      {"tiny wheel lock", [](CarSetup* s) { s->wheel_lock = 9.88542e-30f; }, "wheel lock 9.88542e-30 below 0.01"},
      {"no wheel lock", [](CarSetup* s) { s->wheel_lock = 0; }, "wheel lock 0 below 0.01"},
      {"wheel lock below nothing", [](CarSetup* s) { s->wheel_lock = -0.5f; }, "wheel lock -0.5 below 0.01"},
      {"wheel lock at its least", [](CarSetup* s) { s->wheel_lock = 0.01f; }, ""},
      {"wheel lock of 2, clamped", [](CarSetup* s) { s->wheel_lock = 2; }, ""},
      {"springs not a number, sanitised", [](CarSetup* s) { s->spring[1] = NAN; }, ""},
      {"a bit of the version word", [](CarSetup* s) { s->version ^= 0x100000; },
       "version 1048577 and size 212, not 1 and 212"},
      {"no version", [](CarSetup* s) { s->version = 0; }, "version 0 and size 212, not 1 and 212"},
      {"a bit of the size word", [](CarSetup* s) { s->size ^= 0x40; }, "version 1 and size 148, not 1 and 212"},
  };
  // Each case is written straight to the host path, past the saving code, with an older ".bad"
  // beside it. A damaged file must replace that older copy, and a readable one must leave it
  // alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarSetup s = Generic();
    strcpy(s.name, "Mine");
    c.spoil(&s);
    // The stored form is the struct's own bytes, so flipping a bit in a field is the same as
    // flipping it in the file: size 212 with bit 0x40 flipped reads as 148.
    std::string bytes((const char*)&s, sizeof s);
    ztest::WriteFile(host, bytes);
    ztest::WriteFile(std::string(host) + ".bad", "older");
    CarSetup got{}, parsed{};
    std::string err;
    UserFileDamage d;
    bool read = CarFileLoadSetup(&got, "zorvo", "dundas", &d);
    // The parser must agree with the loader: it succeeds exactly when no reason is listed for the
    // case.
    EXPECT_EQ(CarSetupParse((const unsigned char*)bytes.data(), bytes.size(), &parsed, &err), !*c.why);
    if (*c.why) {
      EXPECT_EQ(err, c.why);
      EXPECT_FALSE(read);
      EXPECT_TRUE(d.damaged && d.kept);
      EXPECT_STRNE(got.name, "Mine");  // the defaults
      EXPECT_EQ(ztest::ReadFile(std::string(host) + ".bad"), bytes);
      EXPECT_NE(r.k_.LogText().find(c.why), std::string::npos);
    } else {
      EXPECT_TRUE(read);
      EXPECT_FALSE(d.damaged);
      EXPECT_STREQ(got.name, "Mine");
      // Read values are brought into range before they are handed out: the lock of 2 comes back as
      // at most 1, and the spring that was not a number comes back finite.
      EXPECT_TRUE(got.wheel_lock >= 0.01f && got.wheel_lock <= 1.0f);
      EXPECT_TRUE(std::isfinite(got.spring[1]));
      EXPECT_EQ(ztest::ReadFile(std::string(host) + ".bad"), "older");
    }
  }
  // A missing file is no damage; a file of the wrong size is.
  UserFileDamage d;
  CarSetup got{};
  FileDelete(path);
  EXPECT_FALSE(CarFileLoadSetup(&got, "zorvo", "dundas", &d));
  EXPECT_FALSE(d.damaged);
  ztest::WriteFile(host, "short");
  EXPECT_FALSE(CarFileLoadSetup(&got, "zorvo", "dundas", &d));
  EXPECT_TRUE(d.damaged && d.kept);
  EXPECT_EQ(ztest::ReadFile(std::string(host) + ".bad"), "short");
  EXPECT_NE(r.k_.LogText().find("The damaged setup file is kept as"), std::string::npos);
}

// A pipe, a folder or a link loop at a user setup's name: the defaults at
// once (a pipe is never waited on), the caller told of a damaged file that
// could not be kept, and the thing left as it is.
TEST(CarSetups, WhatIsNotAFileAtASetupsNameIsDamagedAndLeftAlone) {
  Res r;
  char path[1024], host[1024];
  DundasSetup(path, host);
  ztest::FifoRescue rescue(r.k_.root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    ASSERT_TRUE(ztest::PlaceSpecial(host, kind));
    CarSetup got{};
    UserFileDamage d;
    EXPECT_FALSE(CarFileLoadSetup(&got, "zorvo", "dundas", &d));
    EXPECT_TRUE(d.damaged);
    // Reporting damage and keeping a copy are separate results: here the caller must not be told
    // of a ".bad" file, since none is made.
    EXPECT_FALSE(d.kept);
    EXPECT_TRUE(ztest::SpecialIntact(host, kind));
    // symlink_status looks at the name itself without following a link, so even a looping link
    // moved to ".bad" would be noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(std::string(host) + ".bad")));
  }
  // The last thing placed may be a folder, which remove_all takes away along with its contents; a
  // link is removed without being followed.
  std::filesystem::remove_all(host);
}

TEST(CarSetups, DefaultChainEndsInTheGenericSetup) {
  Res r;
  CarSetup s;
  // A value no default holds, to show that the call overwrites the setup it is given.
  s.spring[0] = 123;
  CarFileDefaultSetup(&s, "nocar", "notrack");
  EXPECT_FLOAT_EQ(s.spring[0], 0.7f);
  EXPECT_EQ(s.size, 212);
  EXPECT_NE(r.k_.LogText().find("Can't find any defaults--using generic"), std::string::npos);
  EXPECT_FALSE(CarFileLoadSetupResource(&s, "none.ccs"));
}
