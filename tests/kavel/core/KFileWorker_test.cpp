/*
 * Checks the background worker that carries out queued file reads: the order it picks, deadlines,
 * the byte budget, cancelling, shutdown and the splitting of large reads. The fixture writes one
 * patterned file to disk, opens it, and installs a read hook that notes the offset and count of
 * disk reads and can hold one of them in place. Tests about order queue their requests while
 * holding the lock from KFileLockRef, so the worker meets the whole set at once. They then wait on
 * the events and compare both the bytes and the noted offsets.
 */
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileWorker.h"
#include "tests/kavel/core/GrvTestWriter.h"
#include "tests/support/TestHome.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// 1,048,576 bytes, which covers the furthest read in these tests: 1,000 bytes at 900,000 end at
// 901,000.
constexpr uint32_t kFileSize = 1 << 20;

// One overlapped read: its record, event and buffer.
struct Pending {
    // The 0xAA filling shows later whether a read wrote to the buffer. The record points at the
    // event inside this same object, so a Pending must not move while its read is queued; ReadAt
    // therefore hands it out in a unique_ptr.
    explicit Pending(uint32_t size) : buffer(size, 0xAA) { overlapped.event = &done; }
    KFILEOVERLAPPED overlapped{};
    host::Event done{true, false};
    std::vector<uint8_t> buffer;
};

class KFileWorkerTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        data = grvtest::Pattern(kFileSize, 21);
        home.Write("data.bin", data);
        ASSERT_EQ(KFileOpenFile("data.bin", &file), 1u); // no archive open: from the disk
        // The offset is noted before the hook blocks, and seenLock is already free by then, so the
        // test thread can call Offsets while a read is held. Returning 0 lets the read go on;
        // another value makes it fail with that error.
        host::SetReadFaultHook([this](host::FileHandle, uint64_t offset, size_t count) {
            {
                std::lock_guard<std::mutex> guard(seenLock);
                seen.push_back({offset, count});
            }
            if (offset == blockAt) {
                blocked.Set();
                release.Wait();
            }
            return 0u;
        });
    }
    // The release comes first: KFileDestroy waits for a read in progress, so a read still held in
    // the hook would hang the teardown. The hook uses members of this fixture and has to go before
    // they do.
    void TearDown() override {
        release.Set();
        host::SetReadFaultHook({});
        KFileCloseFile(file);
        KFileDestroy();
        host::SetTickSource(nullptr);
    }

    // Queues an overlapped read of `count` bytes at `offset`.
    std::unique_ptr<Pending> ReadAt(uint32_t offset, uint32_t count) {
        auto p = std::make_unique<Pending>(count);
        p->overlapped.offset = offset;
        // The count pointer is null because the call returns while the read may still be waiting;
        // the count arrives in overlapped.transferred once the event is set.
        EXPECT_EQ(KFileReadFile(file, p->buffer.data(), count, nullptr, &p->overlapped), 1u);
        return p;
    }
    // Compares the whole buffer with the source at the record's own offset, so it means something
    // only after the event has been signalled.
    bool Holds(const Pending& p) const {
        return std::memcmp(p.buffer.data(), data.data() + p.overlapped.offset, p.buffer.size()) == 0;
    }
    std::vector<uint64_t> Offsets() {
        std::lock_guard<std::mutex> guard(seenLock);
        std::vector<uint64_t> out;
        for (const auto& s : seen)
            out.push_back(s.first);
        return out;
    }
    // An overlapped read made through KFileReadFile is known to the worker by the address of its
    // buffer. The priority and cancel calls find the request by this value.
    static uintptr_t OwnerOf(const Pending& p) { return reinterpret_cast<uintptr_t>(p.buffer.data()); }

    std::string data;
    HKFILE file = nullptr;
    // Guards seen, which the hook fills while a test may be reading it from another thread.
    std::mutex seenLock;
    std::vector<std::pair<uint64_t, size_t>> seen;
    // Offset at which the hook holds a read. The initial value of all ones matches no offset used
    // here, so nothing is held until a test sets it, and it must be set before the read is queued.
    std::atomic<uint64_t> blockAt{~0ull};
    host::Event blocked{true, false};
    host::Event release{true, false};
};

// The sweep starts at the last place minus one sector, here 60000 - 4096 = 55904. Position 100000
// lies ahead at 44096, while 50000 lies behind and gets 0x8000000 added to its position, which
// puts it after the nearby ones ahead.
TEST(KFileWorkerDistance, SweepsForwardFromOneSectorBehindTheLastPlace) {
    struct Case {
        uint32_t last, sector, position, distance;
    };
    constexpr Case kCases[] = {
        {60000, 4096, 100000, 44096},
        {60000, 4096, 50000, 50000 + 0x8000000},
        {60000, 4096, 55904, 0},
        {3000, 4096, 10, 10}, // the last place within the first sector: from 0
    };
    for (const Case& c : kCases)
        EXPECT_EQ(KFileRequestDistance(c.last, c.sector, c.position), c.distance) << c.position;
}

// The reads are queued out of order on purpose. The one at 900000 goes first by priority; the
// other three lie on the same side of the sweep whether it starts at 0 or near 900000, so they
// follow in rising order.
TEST_F(KFileWorkerTest, OverlappedReadsGoInDiskOrderAndUrgentOnesFirst) {
    std::vector<std::unique_ptr<Pending>> reads;
    {
        host::LockGuard hold(KFileLockRef()); // the worker waits until all are queued
        reads.push_back(ReadAt(300000, 1000));
        reads.push_back(ReadAt(100000, 1000));
        reads.push_back(ReadAt(200000, 1000));
        reads.push_back(ReadAt(900000, 1000));
        // The priority is raised after queuing, which shows that a request already waiting can
        // still be moved forward.
        EXPECT_EQ(KFileSetRequestPriority(OwnerOf(*reads[3]), 1), 1u);
    }
    for (auto& r : reads) {
        ASSERT_TRUE(r->done.Wait(10000));
        EXPECT_EQ(r->overlapped.transferred, 1000u);
        EXPECT_TRUE(Holds(*r));
    }
    EXPECT_EQ(Offsets(), (std::vector<uint64_t>{900000, 100000, 200000, 300000}));
    // Owner 0 stands for no request and is refused.
    EXPECT_EQ(KFileSetRequestPriority(0, 1), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KFileWorkerTest, RequestsDueWithinASecondGoBeforeThoseByPosition) {
    std::vector<uint8_t> a(100), b(100), c(100), d(100);
    host::Event done(true, false);
    std::vector<REQUEST*> requests;
    {
        host::LockGuard hold(KFileLockRef());
        requests.push_back(KFileQueueRequest(file, 300000, a.data(), 1, 100, 500, 0, nullptr, 0, 1, nullptr));
        requests.push_back(
            KFileQueueRequest(file, 100000, b.data(), 2, 100, kFileNoDeadline, 0, nullptr, 0, 1, nullptr));
        requests.push_back(KFileQueueRequest(file, 50000, c.data(), 3, 100, 5000, 0, nullptr, 0, 1, nullptr));
        // Only this request carries an event. It is expected to be read last, so its signal also
        // means that the other three have finished and their counts can be checked.
        requests.push_back(
            KFileQueueRequest(file, 200000, d.data(), 4, 100, kFileNoDeadline, 0, &done, 0, 1, nullptr));
    }
    ASSERT_TRUE(done.Wait(10000));
    // Due in 500 ms: first. Due in 5 s: by position like the rest.
    EXPECT_EQ(Offsets(), (std::vector<uint64_t>{300000, 50000, 100000, 200000}));
    for (REQUEST* r : requests) {
        EXPECT_EQ(KFileRequestBytesRead(r), 100u);
        KFileDestroyRequest(r);
    }
    // With a null buffer no request is made, so there is nothing to destroy here.
    EXPECT_EQ(KFileQueueRequest(file, 0, nullptr, 1, 100, 0, 0, nullptr, 0, 1, nullptr), nullptr);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// The budget is 65,536 bytes a second. The first read brings the debt to 65,536, which is not
// below the budget, so the second waits. One millisecond pays 65 and leaves 65,471: the second
// read goes and the debt becomes 131,007.
TEST_F(KFileWorkerTest, ThrottleHoldsReadsToTheBudgetButNotUrgentOnes) {
    std::atomic<uint32_t> now{5000};
    // The debt is paid off by this clock alone, so real time spent in the waits below changes
    // nothing until the test adds to now.
    host::SetTickSource([&] { return now.load(); });
    ASSERT_EQ(KFileSetReadThrottle(65536), 1u);
    std::vector<std::unique_ptr<Pending>> reads;
    {
        host::LockGuard hold(KFileLockRef());
        for (uint32_t i = 0; i < 3; ++i)
            reads.push_back(ReadAt(i * 65536, 65536));
    }
    ASSERT_TRUE(reads[0]->done.Wait(10000));
    // With the clock standing still the debt never falls: the next waits
    // through several of the worker's sleeps. One millisecond later it is
    // below the budget and the second read goes.
    EXPECT_FALSE(reads[1]->done.Wait(600));
    now += 1;
    ASSERT_TRUE(reads[1]->done.Wait(10000));
    EXPECT_FALSE(reads[2]->done.Wait(600));
    now += 999; // pays 65,470 of 131,007: still not below the budget
    EXPECT_FALSE(reads[2]->done.Wait(600));
    // The debt stood at 65,537 after the 999 ms. Another 65 paid leaves 65,472, below the budget,
    // and the third read goes.
    now += 1;
    ASSERT_TRUE(reads[2]->done.Wait(10000));
    EXPECT_TRUE(Holds(*reads[2]));
    // The budget is spent again; an urgent read goes anyway.
    auto held = ReadAt(4 * 65536, 65536);
    EXPECT_FALSE(held->done.Wait(300));
    KFileSetRequestPriority(OwnerOf(*held), 1);
    ASSERT_TRUE(held->done.Wait(10000));
    EXPECT_TRUE(Holds(*held));
    KFileSetReadThrottle(0);
}

TEST_F(KFileWorkerTest, CancelledRequestsSignalAndReadNothing) {
    std::unique_ptr<Pending> kept, cancelled;
    {
        host::LockGuard hold(KFileLockRef());
        cancelled = ReadAt(1000, 500);
        kept = ReadAt(5000, 500);
        // Cancelling under the same lock as the queuing makes sure the worker has not started on
        // the request.
        ASSERT_EQ(KFileCancelRequests(OwnerOf(*cancelled)), 1u);
    }
    ASSERT_TRUE(cancelled->done.Wait(10000));
    ASSERT_TRUE(kept->done.Wait(10000));
    // A cancelled request still sets its event, so a waiter is not left hanging. The zero count
    // and the untouched 0xAA bytes tell it apart from a finished read.
    EXPECT_EQ(cancelled->overlapped.transferred, 0u);
    EXPECT_EQ(cancelled->buffer, std::vector<uint8_t>(500, 0xAA));
    EXPECT_TRUE(Holds(*kept));
    EXPECT_EQ(Offsets(), (std::vector<uint64_t>{5000}));
    EXPECT_EQ(KFileCancelRequests(0), 0u);
}

TEST_F(KFileWorkerTest, CancellingDoesNotTouchTheReadInProgress) {
    blockAt = 7000;
    auto inProgress = ReadAt(7000, 300);
    // Once this wait ends the read is inside the hook, so the cancel below meets a request the
    // worker has already taken.
    ASSERT_TRUE(blocked.Wait(10000));
    // The call reports success although the read runs on and delivers its 300 bytes.
    EXPECT_EQ(KFileCancelRequests(OwnerOf(*inProgress)), 1u);
    release.Set();
    ASSERT_TRUE(inProgress->done.Wait(10000));
    EXPECT_EQ(inProgress->overlapped.transferred, 300u);
    EXPECT_TRUE(Holds(*inProgress));
}

TEST_F(KFileWorkerTest, StoppingWaitsForTheReadInProgress) {
    blockAt = 9000;
    auto inProgress = ReadAt(9000, 100);
    ASSERT_TRUE(blocked.Wait(10000));
    std::atomic<bool> destroyed{false};
    // KFileDestroy is expected to block here, so it runs on its own thread while the test watches
    // the flag and later releases the read.
    host::Thread stopper([&] {
        KFileDestroy();
        destroyed = true;
    });
    // Longer than any fixed grace period the worker could have been given.
    host::Event never(true, false);
    // Nothing sets this event, so the wait serves as a pause of 1.2 seconds.
    never.Wait(1200);
    EXPECT_FALSE(destroyed.load());
    release.Set();
    stopper.Join();
    EXPECT_TRUE(destroyed.load());
    // Checked without waiting: the event must already be set when KFileDestroy returns.
    EXPECT_TRUE(inProgress->done.IsSet());
    EXPECT_EQ(inProgress->overlapped.transferred, 100u);
    EXPECT_FALSE(KFileReadWorkerRunning());
    file = nullptr; // destroyed with the layer
}

// A refused size gives error 87, and an accepted one becomes the chunk size of the worker.
TEST_F(KFileWorkerTest, BufferSizeMustBeAPowerOfTwo) {
    for (const uint32_t bad : {0u, 3u, 100000u}) {
        EXPECT_EQ(KFileSetBufferSize(bad), 0u) << bad;
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    EXPECT_EQ(KFileSetBufferSize(65536), 1u);
    EXPECT_EQ(KFileWorkerChunkSize(), 65536u);
}

class KFileWorkerArchiveTest : public KFileWorkerTest {};

// The content is 307,200 bytes. Chunks of 131,072 split it into two full ones and a rest of
// 45,056, read in rising order from the place where the file's data begins.
TEST_F(KFileWorkerArchiveTest, SynchronousReadOfAWorkerArchiveGoesInChunksInOrder) {
    const std::string content = grvtest::Pattern(300 * 1024, 22);
    const grvtest::Written w = grvtest::Write({{"big", content}});
    home.Write("w.grv", w.bytes);
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive("w.grv", 1, KFILE_ARCHIVE_THROUGH_WORKER, &archive), 1u);
    HKFILE big = nullptr;
    ASSERT_EQ(KFileOpenFileEx(archive, "big", 0, &big), 1u);
    {
        std::lock_guard<std::mutex> guard(seenLock);
        // Drops whatever was noted while the archive was being opened, so that only the chunks of
        // the read below are compared.
        seen.clear();
    }
    std::string got(content.size(), '\0');
    uint32_t read = 0;
    ASSERT_EQ(KFileReadFile(big, got.data(), uint32_t(got.size()), &read, nullptr), 1u);
    EXPECT_EQ(read, content.size());
    EXPECT_EQ(got, content);
    EXPECT_EQ(KFileSetFilePointer(big, 0, nullptr, KFILE_CURRENT), content.size());
    const uint64_t at = w.dataOffsets[0];
    const std::vector<std::pair<uint64_t, size_t>> expected = {
        {at, 131072}, {at + 131072, 131072}, {at + 262144, 45056}};
    {
        std::lock_guard<std::mutex> guard(seenLock);
        EXPECT_EQ(seen, expected);
    }
    // A failing chunk in the middle makes the whole read fail, not a
    // success with a hole in it.
    KFileSetIoErrorMode(KFILE_IO_FAIL, nullptr);
    host::SetReadFaultHook(
        [&](host::FileHandle, uint64_t offset, size_t) { return offset == at + 131072 ? 1117u : 0u; });
    KFileSetFilePointer(big, 0, nullptr, KFILE_BEGIN);
    // The second chunk fails, so the count covers only the first one, 131,072 bytes, even though
    // the call as a whole reports failure.
    EXPECT_EQ(KFileReadFile(big, got.data(), uint32_t(got.size()), &read, nullptr), 0u);
    EXPECT_EQ(read, 131072u);
    EXPECT_EQ(KErrGetLastError(), 38u);
    KFileCloseFile(big);
    KFileCloseArchive(archive);
}

} // namespace
