#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16, polynomial 0x1021, initial value 0, no reflection, no final xor.
uint16_t Crc16(const void* data, size_t length);
