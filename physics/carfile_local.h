// The car file's records, checks and upgrades, inside the physics.
#pragma once

#include "physics/carfile.h"

constexpr uint32_t CARF_TYPE = 0x43415246;  // 'CARF'
constexpr uint32_t UPGS_TYPE = 0x55504753;  // 'UPGS'
constexpr uint32_t CCS0_TYPE = 0x43435330;  // 'CCS0'
constexpr int CARFILE_VERSION = 6;
constexpr int UPGRADE_SET_VERSION = 1;
constexpr int CARSETUP_RES_VERSION = 2;
constexpr int UPGRADE_HEADER = 1028;
constexpr int UPGRADE_RECORD_HEAD = 112;

constexpr int CARDATA_SIZE = 480;
// Byte images of the records (little-endian host; memcpy, never an overlay).
void CarFileToBytes(const CarFile& f, unsigned char* out552);
void CarFileFromBytes(CarFile* f, const unsigned char* in552);
// Checks every value a car divides by or counts with. False with a reason.
bool CarFileValidate(const CarFile& f, std::string* err);
bool CarDataValidate(const CarData& d, std::string* err);
// Parses an 'UPGS' image: counts, offsets and patches checked against the
// image; patch offsets must lie in 0..548 and be aligned to 4.
bool UpgradeSetParse(const unsigned char* data, size_t n, UpgradeSet* out, std::string* err);
std::vector<unsigned char> UpgradeSetWrite(const UpgradeSet& set);

// An upgrade's changes to the car file: each a 4-byte value at a byte offset.
struct UpgradeAccess {
  using Patch = Upgrade::Patch;
  static std::vector<Patch>& Patches(Upgrade& u) { return u.patches; }
  static const std::vector<Patch>& Patches(const Upgrade& u) { return u.patches; }
};
using UpgradePatch = UpgradeAccess::Patch;

void CarFileApplyUpgrade(CarFile* image, const Upgrade& up);
void CarFileGenericValues(CarSetup* setup);
// The user's setup file of a car and setup name ("setups/<car>_<setup>.csu"
// under the user folder). False when a name is not a plain name.
bool CarFileSetupPath(char* out, size_t len, const char* car, const char* setup_name);
// Parses a 212-byte ".csu" image into a setup: size checked, a wheel lock no
// race takes (below 0.01) refused, name terminated, values sanitised. False
// with a reason.
bool CarSetupParse(const unsigned char* data, size_t n, CarSetup* out, std::string* err);
// The base name of a car file name: folder and extension cut off.
void CarFileBaseName(char* out, size_t len, const char* name);
