// The wheel's record sizes and flags, inside the physics.
#pragma once

#include "physics/wheel.h"

constexpr int WHEEL_MESSAGE_SIZE = 56;
constexpr int WHEEL_REPLAY_SIZE = 5;
constexpr int WHEEL_STUCK_TICKS = 32;  // 0.5 s

// The wheel's flags (packet and replay).
constexpr uint8_t WHEEL_MARK_LIGHT = 1;  // a light skid mark on the road
constexpr uint8_t WHEEL_MARK_DARK = 2;   // a dark skid mark
constexpr uint8_t WHEEL_SPRAY = 4;       // spray off loose ground
constexpr uint8_t WHEEL_BENT = 0x40;
