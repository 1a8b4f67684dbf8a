// Memory streams: a fixed buffer and cursors that write and read 32-bit
// values and byte runs. An access that does not fit sets the cursor's error
// flag and does nothing else.
#pragma once

#include <cstdint>

#include "useful/file.h"
#include "useful/mem.h"

struct MemStream : MemObject {
  unsigned char* data;
  int size;
};

struct MemStreamPtr : MemObject {
  MemStream* stream;
  int position;
  bool error;
};

constexpr int MEMSTREAM_POISON = 0x2bad2bad;

MemStream* MemStreamCreate(int n);  // null when it cannot be made
void MemStreamFree(MemStream* s);
MemStreamPtr* MemStreamOpen(MemStream* s);
void MemStreamClose(MemStreamPtr* p);
void MemStreamRewind(MemStreamPtr* p);
void MemStreamSeek(MemStreamPtr* p, int position);
void MemStreamSeekEnd(MemStreamPtr* p);
int MemStreamTell(const MemStreamPtr* p);
bool MemStreamInBounds(const MemStreamPtr* p);
bool MemStreamTakeError(MemStreamPtr* p);

void MemStreamPutInt(MemStreamPtr* p, int32_t v);
void MemStreamPutWord(MemStreamPtr* p, uint32_t v);
void MemStreamPutWord(MemStreamPtr* p, float v);
void MemStreamPutBytes(MemStreamPtr* p, const void* src, int n);
void MemStreamPutString(MemStreamPtr* p, const char* text);

void MemStreamGetInt(MemStreamPtr* p, int32_t* out);
void MemStreamGetWord(MemStreamPtr* p, uint32_t* out);
void MemStreamGetWord(MemStreamPtr* p, float* out);
void MemStreamGetBytes(MemStreamPtr* p, void* dst, int n);
// Reads a length and that many bytes (no NUL added). A length below 0 or
// above maxlen sets the error flag and reads nothing.
void MemStreamGetString(MemStreamPtr* p, char* dst, int maxlen);

bool MemStreamWriteFile(MemStream* s, file_id f);
bool MemStreamReadFile(MemStream* s, file_id f);
