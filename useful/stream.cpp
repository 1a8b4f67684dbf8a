/*
 * A fixed buffer is filled and read through cursors, and each copy first goes through Span, which
 * checks the range and advances the position. An access that does not fit raises the cursor's
 * error flag, which stays up until MemStreamTakeError, so a run of calls can be checked once at
 * its end. Cursors borrow their stream: several may share one, and it must outlive their use.
 */
#include "useful/stream.h"

#include <cstring>

#include "useful/log.h"

namespace {

// The span [position, position + n) if it lies inside the buffer.
unsigned char* Span(MemStreamPtr* p, int n) {
  const MemStream* s = p->stream;
  // Added in 64 bits, so a position near the int limit cannot wrap. With size 10 and position 8, 2
  // bytes fit and 4 do not.
  long long end = (long long)p->position + n;
  if (!s || n < 0 || p->position < 0 || end > s->size) {
    p->error = true;
    return nullptr;
  }
  unsigned char* at = s->data + p->position;
  p->position = (int)end;
  return at;
}

}  // namespace

MemStream* MemStreamCreate(int n) {
  if (n < 0) return nullptr;
  MemStream* s = new MemStream;
  if (!s) return nullptr;
  s->data = (unsigned char*)MemAlloc((size_t)n);
  s->size = n;
  return s;
}

void MemStreamFree(MemStream* s) {
  if (!s) return;
  MemFree(s->data);
  delete s;
}

MemStreamPtr* MemStreamOpen(MemStream* s) {
  ASSERT(s);
  MemStreamPtr* p = new MemStreamPtr;
  if (!p) return nullptr;
  p->stream = s;
  p->position = 0;
  p->error = false;
  return p;
}

void MemStreamClose(MemStreamPtr* p) {
  if (!p) return;
  p->stream = nullptr;
  p->position = MEMSTREAM_POISON;
  delete p;
}

void MemStreamRewind(MemStreamPtr* p) { p->position = 0; }
// Any position is accepted here; the next access tests it.
void MemStreamSeek(MemStreamPtr* p, int position) { p->position = position; }
void MemStreamSeekEnd(MemStreamPtr* p) { p->position = p->stream ? p->stream->size : MEMSTREAM_POISON; }
int MemStreamTell(const MemStreamPtr* p) { return p->position; }
// A position equal to the size is out of bounds, so this is false right after MemStreamSeekEnd.
bool MemStreamInBounds(const MemStreamPtr* p) { return p->stream && p->position >= 0 && p->position < p->stream->size; }

bool MemStreamTakeError(MemStreamPtr* p) {
  bool e = p->error;
  p->error = false;
  return e;
}

void MemStreamPutBytes(MemStreamPtr* p, const void* src, int n) {
  if (unsigned char* at = Span(p, n)) memcpy(at, src, (size_t)n);
}

void MemStreamGetBytes(MemStreamPtr* p, void* dst, int n) {
  if (const unsigned char* at = Span(p, n)) memcpy(dst, at, (size_t)n);
}

// 4-byte values are stored little-endian, as the processor holds them.
void MemStreamPutInt(MemStreamPtr* p, int32_t v) { MemStreamPutBytes(p, &v, 4); }
void MemStreamPutWord(MemStreamPtr* p, uint32_t v) { MemStreamPutBytes(p, &v, 4); }
void MemStreamPutWord(MemStreamPtr* p, float v) { MemStreamPutBytes(p, &v, 4); }
void MemStreamGetInt(MemStreamPtr* p, int32_t* out) { MemStreamGetBytes(p, out, 4); }
void MemStreamGetWord(MemStreamPtr* p, uint32_t* out) { MemStreamGetBytes(p, out, 4); }
void MemStreamGetWord(MemStreamPtr* p, float* out) { MemStreamGetBytes(p, out, 4); }

// Stores the length, then the characters without their NUL: "abc" takes 7 bytes. If the length
// fits but the text does not, the length stays written.
void MemStreamPutString(MemStreamPtr* p, const char* text) {
  int32_t len = (int32_t)strlen(text);
  MemStreamPutInt(p, len);
  MemStreamPutBytes(p, text, len);
}

void MemStreamGetString(MemStreamPtr* p, char* dst, int maxlen) {
  int start = p->position;
  // An earlier error is set aside so that the tests below see this call's failures alone, and is
  // merged back at the end.
  bool had_error = p->error;
  p->error = false;
  int32_t len = -1;
  MemStreamGetInt(p, &len);
  if (!p->error && (len < 0 || len > maxlen)) {
    p->error = true;
    // Undoes the 4 bytes taken for the length. A valid length whose bytes run past the end leaves
    // the cursor after the length instead.
    p->position = start;  // nothing taken
  } else if (!p->error) {
    MemStreamGetBytes(p, dst, len);
  }
  p->error = p->error || had_error;
}

// Writes the whole buffer wherever the cursors stand, so MemStreamReadFile needs a stream of the
// same size to read it back.
bool MemStreamWriteFile(MemStream* s, file_id f) {
  if (s->size > 0) FileWrite(f, s->data, (unsigned)s->size);
  return true;
}

bool MemStreamReadFile(MemStream* s, file_id f) {
  if (s->size > 0) FileRead(f, s->data, (unsigned)s->size);
  return true;
}
