/*
 * Carries one moment of local calendar time as plain numbers.
 */
#pragma once

#include <cstdint>

struct LocalTime {
  uint16_t year, month, day;  // month 1..12
  uint16_t hour, minute, second, millisecond;
  int weekday;  // 0 = Sunday
};

void TimeGetLocal(LocalTime* tod);
