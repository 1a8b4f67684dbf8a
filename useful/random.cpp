/*
 * Runs one shared generator: 97 floats read and updated at two moving indices, combined with a
 * simple stepping sequence. RandomBegin creates the lock and seeds the table, each draw changes
 * the shared state under that lock, and the integer draws scale the uniform one. Seeding must come
 * before the first draw, and RandomEnd clears the flag that the draws assert.
 */
#include "useful/random.h"

#include "useful/log.h"
#include "useful/sync.h"
#include "useful/timer.h"

namespace {

SyncCookie g_cookie = 0;
float u[97];
float c, cd, cm;
int i97, j97;
bool randomized = false;

}  // namespace

void RandomBegin() {
  g_cookie = SyncSafeBegin("random");
  uint32_t first = TimerGetMs();
  uint32_t second = TimerGetMs();
  // The remainders stay below 30000, inside both seed limits.
  RandomSeed((int)(second % 30000), (int)(first % 30000));
}

void RandomEnd() {
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
  randomized = false;
}

void RandomSeed(int ij, int kl) {
  ASSERT(ij >= 0 && ij <= 31328);
  ASSERT(kl >= 0 && kl <= 30081);
  SAFE_SCOPE(g_cookie);
  int i = (ij / 177) % 177 + 2;
  int j = ij % 177 + 2;
  int k = (kl / 169) % 178 + 1;
  int l = kl % 169;
  for (int n = 0; n < 97; n++) {
    float s = 0.0f, t = 0.5f;
    for (int b = 0; b < 24; b++) {
      // Each pass decides one bit of s, from 0.5 downwards, 24 in all.
      int m = (((i * j) % 179) * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s = s + t;
      t = t * 0.5f;
    }
    u[n] = s;
  }
  c = 362436.0f / 16777216.0f;
  cd = 7654321.0f / 16777216.0f;
  cm = 16777213.0f / 16777216.0f;
  i97 = 96;
  j97 = 32;
  randomized = true;
}

float RandomUniform() {
  SAFE_SCOPE(g_cookie);
  ASSERT(randomized);
  float x = u[i97] - u[j97];
  if (x < 0.0f) x = x + 1.0f;
  u[i97] = x;
  if (--i97 < 0) i97 = 96;
  if (--j97 < 0) j97 = 96;
  c = c - cd;
  if (c < 0.0f) c = c + cm;
  x = x - c;
  if (x < 0.0f) x = x + 1.0f;
  return x;
}

int RandomInt(int range) {
  int ret = (int)(RandomUniform() * (float)range);
  // A product just below range can round up to it in single precision.
  if (range > 0 && ret >= range) ret = range - 1;
  ASSERT(ret < range);
  return ret;
}

int RandomRange(int a, int b) { return a + RandomInt(b - a); }
