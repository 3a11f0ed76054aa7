// The walk over an AI script image's reachable instructions, shared by the
// image load check and the script lister in tools/ (header only, so the
// tools need not link the game).
#pragma once
#include "ai/AiOpcodes.h"
#include "kavel/core/KByteStream.h"

#include <cstdint>
#include <span>
#include <vector>

// The size of the instruction at `offset` (opcode, operands and the text of
// `say`), or 0 when it does not lie whole inside the image. Opcodes past the
// table take one byte: they end the thread.
inline uint32_t AiInstructionBytes(std::span<const uint8_t> image, uint32_t offset) {
    KByteReader reader(image.data(), image.size());
    uint8_t op = 0;
    if (offset >= image.size() || !reader.Seek(offset) || !reader.ReadU8(op))
        return 0;
    if (op >= kAiOpCount)
        return 1;
    for (const char* letter = kAiOps[op].operands; *letter; ++letter) {
        if (*letter == 'z') {
            uint8_t c = 1;
            while (c != 0)
                if (!reader.ReadU8(c))
                    return 0;
        } else if (!reader.Skip(AiOperandBytes(*letter))) {
            return 0;
        }
    }
    return uint32_t(reader.Position() - offset);
}

// The u16 operand values of a whole instruction that name code: jump
// targets, and thread starts that are not 0 (0 names no code).
template <typename Visit>
void AiCodeOperands(std::span<const uint8_t> image, uint32_t at, Visit visit) {
    const uint8_t op = image[at];
    if (op >= kAiOpCount)
        return;
    uint32_t operand = at + 1;
    for (const char* letter = kAiOps[op].operands; *letter; ++letter) {
        const uint32_t width = AiOperandBytes(*letter);
        if (width == 2) {
            const uint32_t value = uint32_t(image[operand]) | uint32_t(image[operand + 1]) << 8;
            if (*letter == 'j' || (*letter == 's' && value != 0))
                visit(value);
        }
        operand += width;
    }
}

// Marks in `starts` (one flag a byte) every instruction reachable from
// `pending`, each visited once. False with `failedAt` when one of them does
// not lie whole inside the image.
inline bool AiWalkReachable(std::span<const uint8_t> image, std::vector<uint32_t> pending,
                            std::vector<bool>& starts, uint32_t& failedAt) {
    starts.assign(image.size(), false);
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at < starts.size() && starts[at])
            continue;
        const uint32_t bytes = AiInstructionBytes(image, at);
        if (bytes == 0) {
            failedAt = at;
            return false;
        }
        starts[at] = true;
        AiCodeOperands(image, at, [&](uint32_t target) { pending.push_back(target); });
        if (image[at] < kAiOpCount && kAiOps[image[at]].fallsThrough)
            pending.push_back(at + bytes);
    }
    return true;
}

// Visits the id table's entries (id, code offset) in file order until the
// entry with id 0; `visit` returns false to stop early. False with
// `failedAt` when the table runs past the image before its id-0 entry.
template <typename Visit>
bool AiWalkIdTable(std::span<const uint8_t> image, uint32_t entryBytes, uint32_t& failedAt, Visit visit) {
    KByteReader reader(image.data(), image.size());
    uint32_t table = 0;
    failedAt = 0;
    if (!reader.ReadU32(table))
        return false;
    for (uint64_t at = table;; at += entryBytes) {
        failedAt = uint32_t(at > UINT32_MAX ? UINT32_MAX : at);
        uint32_t id = 0, offset = 0;
        if (at > image.size() || !reader.Seek(size_t(at)) || !reader.ReadU32(id))
            return false;
        if (id == 0)
            return true;
        if (!reader.ReadU32(offset))
            return false;
        if (!visit(id, offset))
            return true;
    }
}
