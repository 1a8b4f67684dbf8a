/*
 * Reads the platform's local time and copies it field by field, narrowing all but the weekday to
 * 16 bits; tod must not be null.
 */
#include "useful/localtime.h"

#include "platform/localtime.h"
#include "useful/log.h"

void TimeGetLocal(LocalTime* tod) {
  ASSERT(tod);
  PlatCalendarTime t;
  PlatLocalTimeNow(&t);
  tod->year = (uint16_t)t.year;
  tod->month = (uint16_t)t.month;
  tod->day = (uint16_t)t.day;
  tod->hour = (uint16_t)t.hour;
  tod->minute = (uint16_t)t.minute;
  tod->second = (uint16_t)t.second;
  tod->millisecond = (uint16_t)t.millisecond;
  tod->weekday = t.weekday;
}
