// Car descriptions as text: the car file, its two tyres, the default setup
// and the upgrade set of one car. Used by the car builder and tests.
#pragma once

#include <string>

#include "physics/carfile.h"
#include "physics/tire.h"

struct CarDesc {
  std::string name;
  CarFile file{};
  TireDesc tire_front{}, tire_rear{};
  CarSetup setup{};
  UpgradeSet upgrades;
  float eye[3] = {-0.3f, 0.8f, 0.0f};
};

// Lines: "name N", then "<field> v..." for the car file fields (names as in
// the car file record: mass, inertia, ... kit2), "tf.<field> v" and
// "tr.<field> v" for the tyres (ref_width, B, grip_load1, ...), "setup.<field> v..."
// for the default setup, "eye X Y Z", and
// "upgrade NAME REQUIRES|- C0 C1 C2 FIELD[+INDEX]=VALUE ..." for upgrades.
// '#' starts a comment. Every value is checked when the description is parsed.
bool CarDescParse(const std::string& text, CarDesc* out, std::string* err);
