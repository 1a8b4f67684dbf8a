// Fuzzes the car readers: the first byte picks the reader ('CARF' image with
// a setup, 'UPGS', 'CCS0' values, 'TIRE', ".csu"), the rest is its input.
// Whatever a reader accepts must then be safe to build from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "physics/carfile.h"
#include "physics/carfile_local.h"
#include "physics/tire.h"
#include "useful/file_shown.h"

std::string FileShownPath(const char* path) { return path ? path : ""; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* in = data + 1;
  size_t n = size - 1;
  std::string err;
  switch (data[0] % 5) {
    case 0: {  // car file image and the setup values that follow it
      if (n < sizeof(CarFile)) return 0;
      CarFile f;
      CarFileFromBytes(&f, in);
      if (!CarFileValidate(f, &err)) return 0;
      CarSetup s;
      CarFileGenericSetup(&s);
      size_t rest = n - sizeof(CarFile);
      memcpy(&s, in + sizeof(CarFile), rest < (size_t)CARSETUP_VALUES ? rest : (size_t)CARSETUP_VALUES);
      CarData cd{};
      cd.car_number = 0;
      CarFileMakeCarData(&cd, &s, &f);
      if (!CarDataValidate(cd, &err)) {  // a valid file and a clamped setup always build
        fprintf(stderr, "car data refused: %s\n", err.c_str());
        abort();
      }
      break;
    }
    case 1: {
      UpgradeSet set;
      if (!UpgradeSetParse(in, n, &set, &err)) return 0;
      for (const Upgrade& u : set.upgrades)
        for (const UpgradePatch& p : UpgradeAccess::Patches(u))
          if (p.offset < 0 || p.offset > 548 || (p.offset & 3)) abort();
      break;
    }
    case 2: {
      CarSetup s;
      CarFileGenericSetup(&s);
      memcpy(&s, in, n < (size_t)CARSETUP_VALUES ? n : (size_t)CARSETUP_VALUES);
      CarSetupSanitize(&s);
      if (!(s.gear_ratio[0] > 0.01f) || !std::isfinite(s.spring[0]) || s.spring[0] < 0 || s.spring[0] > 1) abort();
      break;
    }
    case 3: {
      TireDesc d;
      if (!TireDescParse(in, n, &d, &err)) return 0;
      break;
    }
    case 4: {
      CarSetup s;
      if (!CarSetupParse(in, n, &s, &err)) return 0;
      if (strnlen(s.name, sizeof s.name) >= sizeof s.name) abort();
      break;
    }
  }
  return 0;
}
