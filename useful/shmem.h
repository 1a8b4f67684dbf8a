// Shared-memory blocks: one writer task hands fixed-size records to one
// reader task through three buffers, without copying and without waiting
// for the reader.
#pragma once

typedef int shmem_id;

constexpr int SHMEM_MAX_BLOCKS = 8;
constexpr int SHMEM_WAIT_S = 15;

shmem_id ShmemAlloc(const char* name, int size);  // the calling task is the writer
shmem_id ShmemGet(const char* name);              // the calling task becomes the reader
void* ShmemGetWriteBuffer(shmem_id w);
void ShmemPublish(shmem_id w);
bool ShmemHasNew(shmem_id r);
// The newest published buffer; waits for a publish (15 s at most, then fatal)
// when nothing new is ready.
void* ShmemGrab(shmem_id r);
void ShmemRelease(shmem_id r);
void ShmemDelete(shmem_id w);

// Shortens the reader's wait limit (milliseconds) so that tests need not
// wait 15 s; 0 restores the normal limit.
void ShmemSetWaitLimit(int ms);
