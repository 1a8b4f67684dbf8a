// Log records to and from the logger program: one 260-byte record per text
// {u32 sequence number, 256 bytes of NUL-terminated text}, little-endian.
#pragma once

#include <cstdint>

constexpr int MSG_RECORD_SIZE = 260;
constexpr int MSG_TEXT_SIZE = 256;

bool MsgConnect(const char* slot, const char* computer);
bool MsgSend(const char* text);
void MsgDisconnect();
bool MsgListen(const char* slot);
bool MsgReceive(uint32_t* sequence, char* buf, int len);
void MsgStopListening();

// The record's bytes (for tests and for the receiver).
void MsgPackRecord(uint8_t* rec, uint32_t sequence, const char* text);
// False unless n is exactly one record; the text is always terminated.
bool MsgUnpackRecord(const uint8_t* rec, long n, uint32_t* sequence, char* buf, int len);
