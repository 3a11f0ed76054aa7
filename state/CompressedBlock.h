// Compressed blocks: the unit of every saved-game, replay and profile
// section. A buffer whose length the reader already knows is stored as a
// CRC-32, a chunk count and chunks of 8192 bytes, each imploded (binary
// literals, 1024-byte dictionary) or stored raw when implode does not shrink
// it.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint32_t kBlockChunkSize = 8192;

// Writes `length` bytes as one block at the file's position. Returns the sum
// of the stored chunk lengths, 0 for a zero length or any failed write.
uint32_t WriteCompressedBlock(const void* buffer, uint32_t length, FILE* file);
// Reads one block into `buffer`, which holds exactly `length` bytes. Returns 1
// when the chunks fill exactly `length` bytes and the CRC-32 matches; 0 for a
// zero length, a short read, a damaged chunk, a wrong total or a CRC-32
// mismatch (the buffer then holds partial data).
uint32_t ReadCompressedBlock(void* buffer, uint32_t length, FILE* file);
// The reflected CRC-32 (polynomial 0xEDB88320) started at 0xFFFFFFFF, without
// the final inversion: "abc" gives 0xCADBBE3D, no bytes 0xFFFFFFFF.
uint32_t Crc32Buffer(const void* buffer, uint32_t length);
