// The read worker: a queue of read requests served by one host thread. Each
// pass picks the soonest-due request (urgent ones count as due within a
// second) or else the nearest request ahead of the last place read, which the
// throttle may hold back to keep within its byte budget.
#include "kavel/core/KFileWorker.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KImmortal.h"
#include "kavel/core/KMem.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

struct REQUEST {
    host::Event* event;
    FILEREC* file;
    uint32_t fileOffset;
    uint32_t sortPosition;
    uint32_t dueTime;
    int32_t urgent;
    uint8_t* destination;
    uintptr_t owner;
    uint32_t count;
    int32_t freeWhenDone;
    uint32_t bytesRead;
    KFILEOVERLAPPED* overlapped;
    const ARCHIVEREC* archive;
    uint32_t sectorSize;
};

namespace {

constexpr uint32_t kMaxDueWait = 1000; // an urgent request waits at most this long
constexpr uint32_t kIdleWait = 250;    // the longest sleep between passes
constexpr uint32_t kBehindPenalty = 0x8000000;

struct WorkerState {
    std::vector<REQUEST*> queue; // in order of queueing
    REQUEST* inProgress = nullptr;
    std::vector<host::Event*> notices; // events of cancelled requests, signalled on the next pass
    host::Thread thread;
    host::Event wake{false, false};
    bool running = false;
    std::atomic<bool> stop{false};
    uint32_t chunkSize = kFileDefaultChunkSize;
    uint32_t budget = 0; // bytes per second; 0 = no limit
    uint64_t debt = 0;
    uint32_t lastUpdate = 0;
    const ARCHIVEREC* lastArchive = nullptr;
    bool lastWasLoose = false;
    bool anyServed = false;
    uint32_t lastSortPosition = 0;
    KFileWorkerPump pump = nullptr;
    KFileRequestDone done = nullptr;
};

WorkerState& State() {
    static KImmortal<WorkerState> state;
    return state.Get();
}

// A worker still running when the process exits is stopped and joined, so
// that it never runs on while the rest of the program is torn down.
void JoinAtExit() {
    WorkerState& s = State();
    s.stop = true;
    s.wake.Set();
    s.thread.Join();
}

struct Choice {
    REQUEST* byPosition = nullptr;
    REQUEST* soonest = nullptr;
    uint32_t soonestWait = 0xFFFFFFFF;
};

uint32_t DistanceOf(const WorkerState& s, const REQUEST* r) {
    // Loose files sweep from the start: their reads are ordered by offset.
    const bool loose = r->archive == nullptr;
    if (loose && (s.lastWasLoose || !s.anyServed))
        return r->sortPosition;
    if (!s.anyServed)
        return kFileOtherArchiveDistance;
    if (!loose && !s.lastWasLoose && r->archive == s.lastArchive)
        return KFileRequestDistance(s.lastSortPosition, r->sectorSize, r->sortPosition);
    return kFileOtherArchiveDistance;
}

uint32_t WaitOf(const REQUEST* r, uint32_t now) {
    const int32_t left = int32_t(r->dueTime - now);
    const uint32_t wait = left <= 0 ? 0 : uint32_t(left);
    return r->urgent ? std::min(wait, kMaxDueWait) : wait;
}

// Walks the queue; a request of the same owner as the one before it waits
// for that one, so one owner's requests are served in queue order. Of equal
// distances or waits the later request wins.
Choice Choose(const WorkerState& s, uint32_t now) {
    Choice c;
    uint32_t bestDistance = 0xFFFFFFFF;
    const REQUEST* previous = nullptr;
    for (REQUEST* r : s.queue) {
        const bool sameOwnerAsPrevious = previous && r->owner != 0 && r->owner == previous->owner;
        previous = r;
        if (sameOwnerAsPrevious)
            continue;
        const uint32_t distance = DistanceOf(s, r);
        if (distance <= bestDistance) {
            bestDistance = distance;
            c.byPosition = r;
        }
        const uint32_t wait = WaitOf(r, now);
        if (wait <= c.soonestWait) {
            c.soonestWait = wait;
            c.soonest = r;
        }
    }
    return c;
}

// Returns 0 when the request may go now, else the milliseconds to wait.
uint32_t ThrottleWait(WorkerState& s, uint32_t count) {
    if (s.budget == 0)
        return 0;
    const uint32_t now = host::GetTickCount();
    if (now != s.lastUpdate) {
        const uint64_t elapsed = uint32_t(now - s.lastUpdate);
        const uint64_t paid = elapsed * s.budget / 1000;
        s.debt = s.debt > paid ? s.debt - paid : 0;
        s.lastUpdate = now;
    }
    if (s.debt < s.budget) {
        s.debt += count;
        return 0;
    }
    const uint64_t wait = (s.debt - s.budget) * 1000 / s.budget;
    return uint32_t(std::clamp<uint64_t>(wait, 1, kIdleWait));
}

void Unlink(WorkerState& s, REQUEST* r) {
    const auto it = std::find(s.queue.begin(), s.queue.end(), r);
    if (it != s.queue.end())
        s.queue.erase(it);
}

void FreeRequest(REQUEST* r) {
    if (r->freeWhenDone && State().done)
        State().done(r, r->bytesRead);
    if (r->file)
        KFileReleaseFile(r->file);
    KMemFree(r, "REQUEST", -2, 0);
}

void SignalNotices(WorkerState& s) {
    for (host::Event* event : s.notices)
        event->Set();
    s.notices.clear();
}

// Lets a thread waiting for the file lock take it before the worker takes
// it again (to queue an urgent read, or to collect one that is done): a
// bounded number of turns, so a waiter that never comes costs little.
void GiveWaitersTheirTurn() {
    constexpr uint32_t kMaxTurns = 1000;
    const host::Lock& lock = KFileLockRef();
    for (uint32_t turn = 0; turn < kMaxTurns && lock.HasWaiters(); ++turn)
        std::this_thread::yield();
}

void Serve(WorkerState& s, REQUEST* r) {
    host::Lock& lock = KFileLockRef();
    Unlink(s, r);
    s.inProgress = r;
    s.lastArchive = r->archive;
    s.lastWasLoose = r->archive == nullptr;
    s.lastSortPosition = r->sortPosition;
    s.anyServed = true;
    lock.Leave();
    const uint32_t got =
        r->destination ? KFileWorkerRead(r->file, r->fileOffset, r->destination, r->count) : 0;
    GiveWaitersTheirTurn();
    lock.Enter();
    r->bytesRead = got;
    if (r->overlapped)
        r->overlapped->transferred += got;
    host::Event* const event = r->event;
    if (r->freeWhenDone)
        FreeRequest(r);
    s.inProgress = nullptr;
    if (event)
        event->Set();
}

// One pass; returns how long to sleep before the next one (0: go on at once).
uint32_t RunPass(WorkerState& s) {
    host::LockGuard guard(KFileLockRef());
    SignalNotices(s);
    if (s.pump)
        s.pump();
    if (s.queue.empty())
        return kIdleWait;
    const Choice c = Choose(s, host::GetTickCount());
    if (c.soonest && c.soonestWait <= kMaxDueWait) {
        Serve(s, c.soonest);
        return 0;
    }
    if (c.byPosition) {
        const uint32_t wait = ThrottleWait(s, c.byPosition->count);
        if (wait == 0) {
            Serve(s, c.byPosition);
            return 0;
        }
        return wait;
    }
    return kIdleWait;
}

void WorkerMain() {
    WorkerState& s = State();
    while (!s.stop.load()) {
        const uint32_t sleep = RunPass(s);
        if (sleep && !s.stop.load())
            s.wake.Wait(sleep);
        else
            GiveWaitersTheirTurn();
    }
}

} // namespace

uint32_t KFileRequestDistance(uint32_t lastPosition, uint32_t sectorSize, uint32_t sortPosition) {
    const uint32_t from = lastPosition > sectorSize ? lastPosition - sectorSize : 0;
    return sortPosition >= from ? sortPosition - from : sortPosition + kBehindPenalty;
}

void KFileStartReadWorker() {
    host::LockGuard guard(KFileLockRef());
    WorkerState& s = State();
    if (s.running)
        return;
    static const bool atExitRegistered = std::atexit(JoinAtExit) == 0;
    (void)atExitRegistered;
    s.stop = false;
    s.wake.Reset();
    s.running = true;
    s.thread = host::Thread(WorkerMain);
}

bool KFileReadWorkerRunning() {
    host::LockGuard guard(KFileLockRef());
    return State().running;
}

void KFileStopReadWorker() {
    WorkerState& s = State();
    {
        host::LockGuard guard(KFileLockRef());
        if (!s.running)
            return;
        s.stop = true;
        s.wake.Set();
    }
    // Joined without the lock: the worker takes it to finish its pass. Its
    // state is touched only after the thread has ended.
    s.thread.Join();
    host::LockGuard guard(KFileLockRef());
    s.running = false;
    SignalNotices(s);
    const std::vector<REQUEST*> pending = std::move(s.queue);
    s.queue.clear();
    for (REQUEST* r : pending) {
        host::Event* const event = r->event;
        if (r->freeWhenDone) {
            FreeRequest(r);
        } else {
            // Its waiter still owns the record: leave it empty for them.
            KFileReleaseFile(r->file);
            r->file = nullptr;
        }
        if (event)
            event->Set();
    }
    s.debt = 0;
    s.anyServed = false;
    s.lastArchive = nullptr;
    s.chunkSize = kFileDefaultChunkSize;
    s.budget = 0;
}

REQUEST* KFileQueueRequest(FILEREC* file, uint32_t offset, uint8_t* destination, uintptr_t owner,
                           uint32_t count, uint32_t delayMs, int32_t urgent, host::Event* event,
                           int32_t freeWhenDone, int32_t wake, KFILEOVERLAPPED* overlapped) {
    if (!destination || !file) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return nullptr;
    }
    host::LockGuard guard(KFileLockRef());
    WorkerState& s = State();
    auto* r = static_cast<REQUEST*>(KMemAlloc(sizeof(REQUEST), "REQUEST", -2, KMEM_ZERO));
    const ARCHIVEREC* archive = nullptr;
    uint32_t sectorSize = 0, blockOffset = 0;
    KFileSortInfo(file, &archive, &sectorSize, &blockOffset);
    r->event = event;
    r->file = file;
    r->fileOffset = offset;
    r->sortPosition = archive ? blockOffset + offset / 2 : offset;
    r->dueTime = host::GetTickCount() + delayMs;
    r->urgent = urgent;
    r->destination = destination;
    r->owner = owner;
    r->count = count;
    r->freeWhenDone = freeWhenDone;
    r->overlapped = overlapped;
    r->archive = archive;
    r->sectorSize = sectorSize;
    KFileAddFileRef(file);
    s.queue.push_back(r);
    if (wake)
        s.wake.Set();
    return r;
}

uint32_t KFileRequestBytesRead(const REQUEST* request) {
    return request ? request->bytesRead : 0;
}

void KFileDestroyRequest(REQUEST* request) {
    if (!request)
        return;
    host::LockGuard guard(KFileLockRef());
    Unlink(State(), request);
    FreeRequest(request);
}

uint32_t KFileWorkerChunkSize() {
    host::LockGuard guard(KFileLockRef());
    return State().chunkSize;
}

uint32_t KFileSetBufferSize(uint32_t size) {
    if (size == 0 || (size & (size - 1)) != 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(KFileLockRef());
    State().chunkSize = size;
    return 1;
}

uint32_t KFileSetReadThrottle(uint32_t bytesPerSecond) {
    host::LockGuard guard(KFileLockRef());
    WorkerState& s = State();
    s.budget = bytesPerSecond;
    s.debt = 0;
    s.lastUpdate = host::GetTickCount();
    return 1;
}

uint32_t KFileSetRequestPriority(uintptr_t owner, int32_t urgent) {
    if (owner == 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(KFileLockRef());
    WorkerState& s = State();
    for (REQUEST* r : s.queue)
        if (r->owner == owner)
            r->urgent = urgent;
    if (urgent)
        s.wake.Set();
    return 1;
}

uint32_t KFileCancelRequests(uintptr_t owner) {
    if (owner == 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(KFileLockRef());
    WorkerState& s = State();
    std::vector<REQUEST*> kept;
    for (REQUEST* r : s.queue) {
        if (r->owner != owner) {
            kept.push_back(r);
            continue;
        }
        if (r->event)
            s.notices.push_back(r->event);
        if (r->freeWhenDone) {
            FreeRequest(r);
            continue;
        }
        // A waiter owns this record and frees it after its event: leave it
        // empty (0 bytes read) instead of freeing it under the waiter.
        KFileReleaseFile(r->file);
        r->file = nullptr;
        r->bytesRead = 0;
    }
    s.queue = std::move(kept);
    s.wake.Set();
    return 1;
}

void KFileSetWorkerHooks(KFileWorkerPump pump, KFileRequestDone done) {
    host::LockGuard guard(KFileLockRef());
    State().pump = pump;
    State().done = done;
}

void KFileWakeReadWorker() {
    State().wake.Set();
}
