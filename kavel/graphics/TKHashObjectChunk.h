// A hash table keyed by 32-bit handles whose objects live in chunks of
// preallocated records. Removed records go to a free list and are handed out
// again with their element buffers kept, so objects that are created and
// deleted every frame stop allocating once their buffers have grown.
//
// T must begin with a THashObjectHeader (derive from it) and be a plain
// record that is valid when zero-filled. The table takes no lock; its owner
// guards it.
#pragma once
#include "kavel/core/KMem.h"

#include <cstdint>
#include <cstring>

// Growable array of plain elements with the library's growth rule: to hold n
// elements the capacity becomes n rounded up to the increment; the increment
// is the stored one when set, else the highest power of two not above n,
// unless n passes the array kind's limit, when limit + 1 is stored for good.
template <typename T, uint32_t Limit>
struct TKGrowArray {
    uint32_t capacity;
    uint32_t count;
    T* items;
    uint32_t increment;

    void Reserve(uint32_t n, const char* tag) {
        if (n <= capacity)
            return;
        uint32_t step = increment;
        if (step == 0) {
            if (n > Limit) {
                step = Limit + 1;
                increment = step;
            } else {
                step = 1;
                while (step * 2 <= n)
                    step *= 2;
            }
        }
        const uint32_t newCapacity = (n + step - 1) / step * step;
        items = static_cast<T*>(KMemReAlloc(items, newCapacity * uint32_t(sizeof(T)), tag, -2, 0));
        capacity = newCapacity;
    }
    void Push(const T& item, const char* tag) {
        Reserve(count + 1, tag);
        items[count++] = item;
    }
    void CopyFrom(const TKGrowArray& other, const char* tag) {
        count = 0;
        increment = other.increment;
        Reserve(other.count, tag);
        if (other.count)
            std::memcpy(items, other.items, other.count * sizeof(T));
        count = other.count;
    }
    void Release() {
        if (items)
            KMemFree(items, "TKGrowArray", -2, 0);
        *this = TKGrowArray{};
    }
};

struct THashObjectHeader {
    uint32_t key;
    THashObjectHeader* bucketPrev; // bucket while live, free list after removal
    THashObjectHeader* bucketNext;
    THashObjectHeader* tablePrev; // list of all live objects
    THashObjectHeader* tableNext;
};

template <typename T>
class TKHashObjectChunk {
  public:
    static constexpr uint32_t kFirstChunkSize = 16;
    static constexpr uint32_t kFirstBucketCount = 4;

    // Next handle: 1, 2, 3, ... never 0; once the counter has wrapped, handles
    // of live objects are skipped.
    uint32_t NewHandle() {
        for (;;) {
            ++handleCounter_;
            if (handleCounter_ == 0) {
                wrapped_ = true;
                continue;
            }
            if (!wrapped_ || !Find(handleCounter_))
                return handleCounter_;
        }
    }

    T* Insert(uint32_t key) {
        EnsureBuckets();
        GrowBucketsFor(key);
        T* object = Obtain();
        object->key = key;
        Bucket& bucket = buckets_.items[key & mask_];
        object->bucketPrev = bucket.last;
        object->bucketNext = nullptr;
        (bucket.last ? bucket.last->bucketNext : bucket.first) = object;
        bucket.last = object;
        object->tablePrev = allLast_;
        object->tableNext = nullptr;
        (allLast_ ? allLast_->tableNext : allFirst_) = object;
        allLast_ = object;
        return object;
    }

    T* Find(uint32_t key) const {
        if (buckets_.count == 0)
            return nullptr;
        for (THashObjectHeader* o = buckets_.items[key & mask_].first; o; o = o->bucketNext)
            if (o->key == key)
                return static_cast<T*>(o);
        return nullptr;
    }

    void Remove(uint32_t key) {
        T* object = Find(key);
        if (!object)
            return;
        UnlinkFromBucket(object);
        UnlinkFromTable(object);
        Release(object);
    }

    void RemoveAll() {
        collisionScore_ = 0;
        allFirst_ = allLast_ = nullptr;
        for (uint32_t b = 0; b < buckets_.count; ++b) {
            Bucket& bucket = buckets_.items[b];
            THashObjectHeader* o = bucket.first;
            bucket = Bucket{};
            while (o) {
                THashObjectHeader* next = o->bucketNext;
                Release(static_cast<T*>(o));
                o = next;
            }
        }
    }

    // Frees everything: the element buffers of every record (through
    // `releaseBuffers`), the chunks and the bucket array.
    template <typename ReleaseBuffers>
    void Destroy(ReleaseBuffers releaseBuffers) {
        RemoveAll();
        while (chunks_) {
            Chunk* chunk = chunks_;
            chunks_ = chunk->next;
            for (uint32_t i = 0; i < chunk->used; ++i)
                releaseBuffers(chunk->records[i]);
            KMemFree(chunk->records, "TKHashObjectChunk::records", -2, 0);
            KMemFree(chunk, "TKHashObjectChunk::Chunk", -2, 0);
        }
        freeFirst_ = nullptr;
        buckets_.Release();
        mask_ = 0;
        chunkSize_ = kFirstChunkSize;
    }

    uint32_t BucketCount() const { return buckets_.count; }
    uint32_t NextChunkSize() const { return chunkSize_; }
    // Sets the handle counter (tests reach the wrap without 2^32 inserts).
    void SetHandleCounter(uint32_t value) { handleCounter_ = value; }
    bool HasWrapped() const { return wrapped_; }

  private:
    struct Bucket {
        THashObjectHeader* first;
        THashObjectHeader* last;
    };
    struct Chunk {
        uint32_t capacity;
        uint32_t used;
        T* records;
        Chunk* next;
    };

    void EnsureBuckets() {
        if (buckets_.count)
            return;
        ResizeBuckets(kFirstBucketCount);
    }

    void ResizeBuckets(uint32_t count) {
        buckets_.Reserve(count, "TKExplicitList");
        for (uint32_t b = 0; b < count; ++b)
            buckets_.items[b] = Bucket{};
        buckets_.count = count;
        mask_ = count - 1;
    }

    // Doubles the buckets when collisions keep piling up: the score falls by 3
    // for every insert and rises by the length of the chain it lands in.
    void GrowBucketsFor(uint32_t key) {
        if (mask_ > 0x7FFFFFFE)
            return;
        collisionScore_ = collisionScore_ > 3 ? collisionScore_ - 3 : 0;
        for (THashObjectHeader* o = buckets_.items[key & mask_].first; o; o = o->bucketNext) {
            if (++collisionScore_ > 13) {
                collisionScore_ = 0;
                Rehash(2 * (mask_ + 1));
                return;
            }
        }
    }

    void Rehash(uint32_t count) {
        THashObjectHeader* all = nullptr;
        THashObjectHeader* allTail = nullptr;
        for (uint32_t b = 0; b < buckets_.count; ++b) {
            for (THashObjectHeader* o = buckets_.items[b].first; o;) {
                THashObjectHeader* next = o->bucketNext;
                o->bucketNext = nullptr;
                (allTail ? allTail->bucketNext : all) = o;
                allTail = o;
                o = next;
            }
        }
        ResizeBuckets(count);
        for (THashObjectHeader* o = all; o;) {
            THashObjectHeader* next = o->bucketNext;
            Bucket& bucket = buckets_.items[o->key & mask_];
            o->bucketPrev = bucket.last;
            o->bucketNext = nullptr;
            (bucket.last ? bucket.last->bucketNext : bucket.first) = o;
            bucket.last = o;
            o = next;
        }
    }

    void UnlinkFromBucket(THashObjectHeader* o) {
        Bucket& bucket = buckets_.items[o->key & mask_];
        (o->bucketPrev ? o->bucketPrev->bucketNext : bucket.first) = o->bucketNext;
        (o->bucketNext ? o->bucketNext->bucketPrev : bucket.last) = o->bucketPrev;
    }

    void UnlinkFromTable(THashObjectHeader* o) {
        (o->tablePrev ? o->tablePrev->tableNext : allFirst_) = o->tableNext;
        (o->tableNext ? o->tableNext->tablePrev : allLast_) = o->tablePrev;
    }

    // The most recently removed record is reused first.
    void Release(T* object) {
        object->bucketPrev = nullptr;
        object->bucketNext = freeFirst_;
        freeFirst_ = object;
    }

    T* Obtain() {
        if (freeFirst_) {
            T* object = static_cast<T*>(freeFirst_);
            freeFirst_ = freeFirst_->bucketNext;
            return object;
        }
        if (!chunks_ || chunks_->used == chunks_->capacity)
            AddChunk();
        T* object = &chunks_->records[chunks_->used++];
        std::memset(static_cast<void*>(object), 0, sizeof(T));
        return object;
    }

    void AddChunk() {
        auto* chunk =
            static_cast<Chunk*>(KMemAlloc(sizeof(Chunk), "TKHashObjectChunk::Chunk", -2, KMEM_ZERO));
        chunk->capacity = chunkSize_;
        chunk->records = static_cast<T*>(
            KMemAlloc(chunkSize_ * uint32_t(sizeof(T)), "TKHashObjectChunk::records", -2, KMEM_ZERO));
        chunk->next = chunks_;
        chunks_ = chunk;
        chunkSize_ *= 2;
    }

    THashObjectHeader* allFirst_ = nullptr;
    THashObjectHeader* allLast_ = nullptr;
    uint32_t collisionScore_ = 0;
    TKGrowArray<Bucket, 20> buckets_{};
    uint32_t mask_ = 0;
    THashObjectHeader* freeFirst_ = nullptr;
    uint32_t chunkSize_ = kFirstChunkSize;
    Chunk* chunks_ = nullptr;
    uint32_t handleCounter_ = 0;
    bool wrapped_ = false;
};
