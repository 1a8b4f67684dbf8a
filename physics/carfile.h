// Car files, upgrade sets, setups and the car creation record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "useful/geom.h"

constexpr int CARSETUP_VALUES = 140;
constexpr int MAX_UPGRADES = 256;

// The 552-byte car file image (imperial units).
struct CarFile {
  float mass;
  float inertia[3];
  float width;
  float body_dimension;
  float track_front;
  float track_rear;
  float ride_front[2];
  float ride_rear[2];
  float wheelbase;
  float front_weight;
  float peak_power;
  float peak_power_rpm;
  float peak_torque;
  float peak_torque_rpm;
  float idle_rpm;
  float limit_rpm;
  float engine_inertia;
  float engine_friction;
  float fuel_use;
  float fuel_capacity;
  float power_factor[6];
  float power_increment[12];
  float mass_increment[8];
  float final_drive[2];
  float rear_drive;
  float diff_lock[3];
  float drive_value;
  float gearbox_friction;
  float gear_ratio[7];
  float reverse_ratio;
  int32_t num_gears;
  float susp0[12];  // spring F/R, bump F/R, rebound F/R, anti-roll F/R, camber F/R, toe F/R
  float susp1[12];
  float caster;
  float anti_pitch[2];
  float camber_gain[2];
  float toe_gain[2];
  float steer_compliance[2];
  float camber_compliance[2];
  float cg_height;
  float steer_lock;
  float tire_front[3];  // width mm, aspect %, rim in
  float tire_rear[3];
  float tire_factor[4];  // grip F/R, stiffness F/R
  float brake_front_min;
  float brake_rear_min;
  float brake_max;
  float unused468;
  float roll_drag_speed;
  float roll_drag;
  float area;
  float drag_point[2];
  float drag_coef[3];
  float wing_lift[2];
  float spoiler0[2];
  float spoiler1[2];
  float wing_drag[2];
  float kit1[2];
  float kit2[2];
};
static_assert(sizeof(CarFile) == 552);

// The 212-byte setup; its first 140 bytes are the setup values.
struct CarSetup {
  float final_drive;
  float power;
  float brake_bias;
  float reserved12;
  float bump0;
  float reserved20;
  float bump1;
  float reserved28;
  float rebound0;
  float reserved36;
  float rebound1;
  float reserved44;
  float anti_roll[2];
  float spring[2];
  float ride_height[2];
  float spoiler[2];
  float gear_ratio[7];
  float reverse_ratio;
  int32_t aero_kit;
  float fuel;
  float camber[2];
  float toe_in[2];
  float wheel_lock;
  int32_t version;
  int32_t size;
  char name[64];
};
static_assert(sizeof(CarSetup) == 212);

// The 480-byte creation record of a car.
struct CarData {
  uint32_t type;
  int32_t size;
  float mass;
  float inertia[3];
  Place place;
  float width;
  float body_dimension;
  float track[2];
  float wheelbase;
  float front_weight;
  float ride_height[2];
  float peak_torque;
  float peak_power;
  float peak_torque_rpm;
  float peak_power_rpm;
  float idle_rpm;
  float limit_rpm;
  float engine_inertia;
  float engine_friction;
  float fuel_use;
  float fuel_load;
  float final_drive;
  float gear_ratio[7];
  float reverse_ratio;
  float rear_drive;
  float diff_lock[3];
  float drive_value;
  float gearbox_friction;
  float spring[2];
  float bump[2];
  float rebound[2];
  float anti_roll[2];
  float camber[2];
  float toe_in[2];
  float steer_geometry;
  float anti_pitch[2];
  float camber_gain[2];
  float toe_gain[2];
  float compliance_a[2];
  float compliance_b[2];
  float cg_height;
  float steer_lock;
  float tire[2][3];
  float brake[2];
  float tire_scale_a[2];
  float tire_scale_b[2];
  float reserved352;
  float roll_drag_speed;
  float roll_drag;
  float area;
  float drag_point[2];
  float drag_coef[3];
  float wing_lift[2];
  float wing_drag[2];
  int32_t car_number;
  char name[32];
  uint32_t model[5];  // model table ids (0: none)
  uint32_t model_copy[5];
};
static_assert(sizeof(CarData) == 480);
constexpr int PLAYCAR_DATA_SIZE = 484;

void CarDataToBytes(const CarData& d, unsigned char* out480);
void CarDataFromBytes(CarData* d, const unsigned char* in480);

// Clamps setup values into their ranges; non-finite values take the generic
// value. A first gear ratio at or below 0.01 takes the generic one.
void CarSetupSanitize(CarSetup* s);

// One upgrade of a set, parsed.
struct Upgrade {
  char name[64];
  char requires_name[32];
  int32_t shop[3];

 private:
  // The car file changes it makes, the physics' own (UpgradeAccess in
  // carfile_local.h).
  friend struct UpgradeAccess;
  struct Patch {
    int32_t offset;
    int32_t value;
  };
  std::vector<Patch> patches;
};
struct UpgradeSet {
  std::vector<Upgrade> upgrades;
};

bool CarFileLoad(CarFile* image, const char* name, const unsigned char* selection, int selection_len);
void CarFileMakeCarData(CarData* cd, const CarSetup* setup, const CarFile* file);
bool CarFileParse(CarData* cd, const CarSetup* setup, const char* name, const unsigned char* selection,
                  int selection_len);
UpgradeSet* CarFileLoadUpgradeSet(const char* name);
void CarFileFreeUpgradeSet(UpgradeSet* set);
bool CarFileLoadSetupResource(CarSetup* setup, const char* name);
// A user file found damaged by a read: it is kept as `bad` before anything
// writes over it; when the copy failed (kept false), it must not be written over.
struct UserFileDamage {
  bool damaged = false;
  bool kept = false;
  std::string bad;
};
bool CarFileLoadSetup(CarSetup* setup, const char* car, const char* setup_name, UserFileDamage* damage = nullptr);
bool CarFileLoadSetupValues(void* out140, const char* car, const char* setup_name);
bool CarFileSaveSetup(CarSetup* setup, const char* car, const char* setup_name);
void CarFileDefaultSetup(CarSetup* setup, const char* car, const char* setup_name);
void CarFileGenericSetup(CarSetup* setup);
