// Fuzzes the effect-event dispatch: a block from a packet or a replay, with
// handlers of the three payload lengths that read their whole payload, must
// be walked without a read outside the block and end inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/physics.h"
#include "race/fxevents.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

volatile unsigned g_sum;

template <int N>
int Reader(const unsigned char* p, int avail) {
  if (avail < N) return N;
  unsigned s = 0;
  for (int i = 0; i < N; ++i) s += p[i];
  g_sum = g_sum + s;
  return N;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EventBegin();
  EventInstallHandler(Reader<28>, 0);
  EventInstallHandler(Reader<24>, 1);
  EventInstallHandler(Reader<36>, 2);
  EventInstallHandler(Reader<36>, 2);
  // An exact copy: any read past the end is caught.
  std::vector<unsigned char> block(data, data + size);
  int used = EventDispatchBytes(block.data(), (int)block.size());
  Check(used >= 0 && (size_t)used <= size);
  // The packet form: the stored length first, whatever it says.
  if (size >= 4) {
    PhysicsEvents ev{};
    memcpy(&ev.length, data, 4);
    size_t n = size - 4 < sizeof ev.data ? size - 4 : sizeof ev.data;
    memcpy(ev.data, data + 4, n);
    EventDispatch(&ev);
  }
  EventUnInstallHandler(Reader<28>);
  EventUnInstallHandler(Reader<24>);
  EventUnInstallHandler(Reader<36>);
  EventUnInstallHandler(Reader<36>);
  EventEnd();
  return 0;
}
