// The wall-clock date and time in the local time zone.
#pragma once

struct PlatCalendarTime {
  int year, month, day;  // month 1..12
  int hour, minute, second, millisecond;
  int weekday;  // 0 = Sunday
};

void PlatLocalTimeNow(PlatCalendarTime* t);
