#include "useful/localtime.h"

#include <time.h>

#include "useful/log.h"

void TimeGetLocal(LocalTime* tod) {
  ASSERT(tod);
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  tod->year = (uint16_t)(t.tm_year + 1900);
  tod->month = (uint16_t)(t.tm_mon + 1);
  tod->day = (uint16_t)t.tm_mday;
  tod->hour = (uint16_t)t.tm_hour;
  tod->minute = (uint16_t)t.tm_min;
  tod->second = (uint16_t)t.tm_sec;
  tod->millisecond = (uint16_t)(ts.tv_nsec / 1000000);
  tod->weekday = t.tm_wday;
}
