// The file layer's read worker: one background thread that performs queued
// read requests, urgent and soon-due ones first, the others in a forward
// sweep through the disk from the last place read, optionally held to a
// budget of bytes per second.
//
// Everything here runs under the file lock (KFileLockRef); the worker itself
// reads without holding it.
#pragma once
#include "kavel/core/KFile.h"

#include <cstdint>

struct REQUEST;

// A request without a deadline: the largest i32 of milliseconds.
constexpr uint32_t kFileNoDeadline = 0x7FFFFFFF;
constexpr uint32_t kFileDefaultChunkSize = 0x20000;

void KFileStartReadWorker();
// Stops the worker and waits for its thread to end; pending requests are
// dropped (their events signalled so that no waiter hangs).
void KFileStopReadWorker();
bool KFileReadWorkerRunning();

// Queues a read of `count` bytes at `offset` of the file into `destination`.
// The request holds a reference to the file. Error 87 and none without a
// destination.
REQUEST* KFileQueueRequest(FILEREC* file, uint32_t offset, uint8_t* destination, uintptr_t owner,
                           uint32_t count, uint32_t delayMs, int32_t urgent, host::Event* event,
                           int32_t freeWhenDone, int32_t wake, KFILEOVERLAPPED* overlapped);
uint32_t KFileRequestBytesRead(const REQUEST* request);
// Destroys a request (dropping its file reference); under the file lock.
void KFileDestroyRequest(REQUEST* request);
uint32_t KFileWorkerChunkSize();

// Hooks of the modules that feed on the worker (the audio streams): `pump`
// runs at the start of every pass, `done` just before a request that frees
// itself is freed, whether it was read (its bytes are in its destination),
// cancelled or dropped (0 bytes). Both run under the file lock on the
// worker's or the caller's thread; null removes a hook.
using KFileWorkerPump = void (*)();
using KFileRequestDone = void (*)(REQUEST* request, uint32_t bytesRead);
void KFileSetWorkerHooks(KFileWorkerPump pump, KFileRequestDone done);
// Wakes the worker for a pass now.
void KFileWakeReadWorker();

// The sweep's distance of a request at `sortPosition` from the last place
// served (`lastPosition`), for a request of the same archive as the last one
// (or loose after loose: `sectorSize` 0).
uint32_t KFileRequestDistance(uint32_t lastPosition, uint32_t sectorSize, uint32_t sortPosition);
constexpr uint32_t kFileOtherArchiveDistance = 0xFFFFFFFE;

// Provided by the file layer for the worker.
host::Lock& KFileLockRef();
void KFileAddFileRef(FILEREC* file);
void KFileReleaseFile(FILEREC* file);
// Where the worker sorts a file's reads: its archive (none for a loose file),
// the archive's sector size and the block's offset in the disk file.
void KFileSortInfo(const FILEREC* file, const ARCHIVEREC** archive, uint32_t* sectorSize,
                   uint32_t* blockOffset);
// Reads for the worker, without the file lock: archived files by sectors,
// loose files at the offset with the disk read with retry.
uint32_t KFileWorkerRead(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count);
