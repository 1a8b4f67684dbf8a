// The units of the data files (inches, degrees, pounds) in the SI units the
// simulation runs in, and the speeds the player reads.
#pragma once

constexpr float kMetresPerInch = 0.0254f;
constexpr float kInchesPerMetre = 39.370079f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kNewtonsPerPound = 4.45f;  // pound-force
constexpr float kPoundsPerNewton = 0.2247191f;
constexpr float kPerThousandPounds = 0.000224719101f;          // 1 / (1000 lbf in newtons)
constexpr float kNewtonsPerMetrePerPoundPerInch = 175.19684f;  // spring rates
constexpr float kMphPerMetrePerSecond = 2.2369363f;
constexpr float kKmhPerMetrePerSecond = 3.6f;
