// Fuzzes the memory-stream reader: the input is both the stream's contents
// and, from its first bytes, the sequence of reads made on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "useful/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t nops = data[0] % 32;
  if (size < 1 + nops) return 0;
  const uint8_t* ops = data + 1;
  const uint8_t* body = data + 1 + nops;
  int n = (int)(size - 1 - nops);

  MemStream* s = MemStreamCreate(n);
  if (!s) abort();
  if (n) memcpy(s->data, body, (size_t)n);
  MemStreamPtr* p = MemStreamOpen(s);
  std::vector<char> dst(300, 0x5a);
  for (size_t k = 0; k < nops; k++) {
    int before = MemStreamTell(p);
    uint8_t op = ops[k];
    switch (op & 7) {
      case 0: {
        int32_t v;
        MemStreamGetInt(p, &v);
        break;
      }
      case 1: {
        uint32_t v;
        MemStreamGetWord(p, &v);
        break;
      }
      case 2: {
        float v;
        MemStreamGetWord(p, &v);
        break;
      }
      case 3:
        MemStreamGetBytes(p, dst.data(), (op >> 3) * 9);
        break;
      case 4:
        // The length comes from the stream itself.
        MemStreamGetString(p, dst.data(), (op >> 3) * 9);
        break;
      case 5:
        MemStreamSeek(p, (int)(op >> 3) - 4);
        break;
      case 6: {
        // A length taken from the data, as a careless reader would pass it
        // on: anything up to the buffer's size, negative ones included.
        int32_t len = 0;
        MemStreamGetInt(p, &len);
        if (len <= 300) MemStreamGetBytes(p, dst.data(), len);
        break;
      }
      case 7:
        MemStreamTakeError(p);
        break;
    }
    int after = MemStreamTell(p);
    // Every access leaves the cursor inside the stream or where it was.
    if ((op & 7) != 5 && after != before && (after < 0 || after > n)) abort();
  }
  MemStreamClose(p);
  MemStreamFree(s);
  return 0;
}
