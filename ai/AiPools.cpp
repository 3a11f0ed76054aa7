/*
 * Turns the script threads into two fixed-size blocks and back. Writing goes through the pool in
 * array order, so a record's place in the block is its index and links can be saved as numbers.
 * Reading fills local records first, walks the free and active lists through them, then tests the
 * active threads. The live pool is overwritten only once all of that has passed.
 */
#include "ai/AiPools.h"

#include "ai/AiScripts.h"
#include "kavel/core/KByteStream.h"
#include "state/CompressedBlock.h"

#include <array>

namespace {

constexpr uint32_t kPlayerCount = 8;

uint32_t IndexOf(const AiScriptThread* thread) {
    return thread ? uint32_t(thread - AiScriptThreads.data()) + 1 : 0;
}

// There is no range check here: loading calls it only after WalkList has accepted the indices.
AiScriptThread* ThreadAt(uint32_t index) {
    return index ? &AiScriptThreads[index - 1] : nullptr;
}

void WriteThread(KByteWriter& out, const AiScriptThread& t) {
    out.WriteU32(IndexOf(t.next));
    out.WriteU32(IndexOf(t.prev));
    if (!t.active) { // free records save their links and zeros
        // 52 - 8 = 44 bytes, the eleven words an active record writes below, so both kinds of
        // record take the same space.
        out.Fill(0, kAiThreadRecordBytes - 8);
        return;
    }
    out.WriteU32(t.codeOffset);
    out.WriteU32(t.wait);
    out.WriteU32(t.player);
    out.WriteU32(uint32_t(t.area.left));
    out.WriteU32(uint32_t(t.area.top));
    out.WriteU32(uint32_t(t.area.right));
    out.WriteU32(uint32_t(t.area.bottom));
    out.WriteU32(uint32_t(t.centreX));
    out.WriteU32(uint32_t(t.centreY));
    out.WriteU32(t.town);
    out.WriteU32(t.flags);
}

// A record as read, links still as indices.
struct SavedThread {
    uint32_t next = 0, prev = 0;
    AiScriptThread fields;
};

void ReadThread(KByteReader& in, SavedThread& s) {
    // The positions in this array are the order in which WriteThread writes, so a field added or
    // moved there must change here too.
    uint32_t v[13] = {};
    for (uint32_t& value : v)
        in.ReadU32(value);
    s.next = v[0];
    s.prev = v[1];
    AiScriptThread& t = s.fields;
    t.codeOffset = v[2];
    t.wait = v[3];
    t.player = v[4];
    t.area = AiArea{int32_t(v[5]), int32_t(v[6]), int32_t(v[7]), int32_t(v[8])};
    t.centreX = int32_t(v[9]);
    t.centreY = int32_t(v[10]);
    t.town = v[11];
    t.flags = v[12];
}

// Walks one list from its head: every link in range, each record once, the
// back links matching. Marks the records it visits with `onList`.
bool WalkList(const std::array<SavedThread, kAiThreadCount>& records, uint32_t head, bool active,
              std::array<uint8_t, kAiThreadCount>& onList) {
    // The head must have a back link of 0. With head 3 and record 3 leading to 5, record 5 must
    // name 3 as its previous one.
    uint32_t previous = 0;
    for (uint32_t index = head; index != 0;) {
        // A record already marked ends the walk, which stops a looping list. Both walks share the
        // marks, so a record on the free and the active list is refused as well.
        if (index > kAiThreadCount || onList[index - 1] != 0)
            return false;
        const SavedThread& s = records[index - 1];
        if (s.prev != previous)
            return false;
        onList[index - 1] = active ? 2 : 1;
        previous = index;
        index = s.next;
    }
    return true;
}

// Changes the offset it checks, so it must run once per record. It works on the local copy, and a
// later failure leaves the live thread alone.
bool CheckActiveThread(AiScriptThread& t, uint16_t version) {
    if (t.player >= kPlayerCount)
        return false;
    // The shift comes before the range test because the test uses the size of the present image: a
    // version 0 offset of 1000 is tested as 1176.
    if (version == 0)
        t.codeOffset += kAiVersion0CodeShift;
    return t.codeOffset < AiScriptImage((t.flags & kAiThreadExpansion) != 0).size();
}

} // namespace

void WriteAiScriptThreadBlocks(std::vector<uint8_t>& pool, std::vector<uint8_t>& list) {
    pool.assign(kAiThreadPoolBlockBytes, 0);
    KByteWriter out(pool.data(), pool.size());
    for (const AiScriptThread& t : AiScriptThreads)
        WriteThread(out, t);
    out.WriteU32(IndexOf(AiThreadFreeHead()));
    list.assign(kAiThreadListBlockBytes, 0);
    KByteWriter head(list.data(), list.size());
    head.WriteU32(0); // the pool reference, set back on loading
    head.WriteU32(IndexOf(AiThreadActiveHead()));
}

bool ReadAiScriptThreadBlocks(std::span<const uint8_t> pool, std::span<const uint8_t> list, uint16_t version,
                              std::string& error) {
    // The reads below ignore their results and rely on this size test.
    if (pool.size() != kAiThreadPoolBlockBytes || list.size() != kAiThreadListBlockBytes) {
        error = "AI script threads: a block has the wrong size";
        return false;
    }
    std::array<SavedThread, kAiThreadCount> records;
    KByteReader in(pool.data(), pool.size());
    for (SavedThread& s : records)
        ReadThread(in, s);
    uint32_t freeHead = 0, poolReference = 0, activeHead = 0;
    in.ReadU32(freeHead);
    KByteReader head(list.data(), list.size());
    // Read only to step past it; the active head is the second word.
    head.ReadU32(poolReference);
    head.ReadU32(activeHead);
    std::array<uint8_t, kAiThreadCount> onList{};
    if (!WalkList(records, freeHead, false, onList) || !WalkList(records, activeHead, true, onList)) {
        error = "AI script threads: the thread lists are damaged";
        return false;
    }
    for (uint32_t i = 0; i < kAiThreadCount; ++i) {
        // A record on neither list could never be taken or run again, so the block is refused.
        if (onList[i] == 0) {
            error = "AI script threads: a record is on no list";
            return false;
        }
        if (onList[i] == 2 && !CheckActiveThread(records[i].fields, version)) {
            error = "AI script threads: a thread's player or code offset is out of range";
            return false;
        }
    }
    // Nothing can fail from here on. Free records are reset to defaults, then all records get
    // their links back as pointers.
    for (uint32_t i = 0; i < kAiThreadCount; ++i) {
        AiScriptThread& t = AiScriptThreads[i];
        t = onList[i] == 2 ? records[i].fields : AiScriptThread{};
        t.next = ThreadAt(records[i].next);
        t.prev = ThreadAt(records[i].prev);
        t.active = onList[i] == 2;
        t.pass = 0;
    }
    AiThreadFreeHead() = ThreadAt(freeHead);
    AiThreadActiveHead() = ThreadAt(activeHead);
    // The return slot is not part of the blocks, so it is cleared instead of keeping a value from
    // before the load.
    AiScriptReturnSlot = 0;
    return true;
}

bool SaveAiScriptThreads(FILE* file) {
    std::vector<uint8_t> pool, list;
    WriteAiScriptThreadBlocks(pool, list);
    // The pool goes first, as loading expects; if it fails, the list block is not written.
    return WriteCompressedBlock(pool.data(), uint32_t(pool.size()), file) != 0 &&
           WriteCompressedBlock(list.data(), uint32_t(list.size()), file) != 0;
}

bool LoadAiScriptThreads(FILE* file, uint16_t version) {
    std::vector<uint8_t> pool(kAiThreadPoolBlockBytes), list(kAiThreadListBlockBytes);
    if (!ReadCompressedBlock(pool.data(), uint32_t(pool.size()), file) ||
        !ReadCompressedBlock(list.data(), uint32_t(list.size()), file))
        return false;
    // The message is dropped here; callers learn only that loading failed.
    std::string error;
    return ReadAiScriptThreadBlocks(pool, list, version, error);
}
