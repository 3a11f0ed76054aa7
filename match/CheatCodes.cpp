// Cheat codes (see the header). The code words are ours; only their digests
// are kept here, each with the bit it toggles.
#include "match/CheatCodes.h"

#include "kavel/core/KHooks.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/NetError.h"
#include "match/PlayerCommands.h"
#include "match/RuntimeRandom.h"
#include "objects/UnitCounts.h"
#include "objects/UnitServices.h"
#include "orders/Research.h"
#include "pathing/Mask.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace {

// Recognises typed cheat texts, applies the resulting flag word and passes on campaign warps.
// CheckCheatCode digests the text and toggles a bit in the caller's word, leaving CheatFlags
// alone. The word takes effect when the command hook installed by InstallCheatCommand hands it to
// ApplyCheatFlags, which performs one-time gifts and asks the interface for updates through
// gCheatHooks. Warp texts are matched by plain prefix instead, and wait in gWarp until
// TakeCampaignWarp collects them.
constexpr uint32_t kCheatKeySeed = 0x4B6F7276;
constexpr uint32_t kMaxCheatChars = 255;
constexpr uint32_t kCheatOptionByte = 17;
// Used as a count: without the expansion, upgrades 0 to 45 are raised; with it, 0 to 59.
constexpr uint32_t kFirstExpansionUpgrade = 46;
constexpr uint32_t kRaisedUpgrades = 60;
constexpr int32_t kResourceGift = 10000;
constexpr int32_t kSmallGift = 500;
constexpr uint32_t kCheatOnText = 65;  // network string shown when a bit was set
constexpr uint32_t kCheatOffText = 66; // ... and when one was cleared
constexpr uint32_t kCheatTextMs = 7000;
constexpr uint32_t kNoMission = 63;

CheatHooks gCheatHooks;
// There is room for one warp; a second one before collection replaces the first.
CampaignWarp gWarp;

struct WarpEntry {
    const char* prefix;
    uint32_t race;
    uint32_t firstMission;
    uint32_t expansion;
};
// Prefixes must be lower case, because StartsWithoutCase lowers only the typed text. No prefix
// begins another, so the order of entries does not matter.
constexpr WarpEntry kWarpList[] = {
    {"orvani", 1, 0, 0},  {"kril", 0, 1, 0},  {"elthari", 2, 1, 0},
    {"xorvani", 1, 1, 1}, {"xkril", 0, 1, 1}, {"xelthari", 2, 1, 1},
};

struct FlagDigest {
    uint64_t digest;
    uint32_t bit;
};

// The digests of our flag code words under the cheat key.
constexpr FlagDigest kFlagDigests[] = {
    {0x507ac2d52a597810ull, 0x1},     {0xd785c8a34231aef3ull, 0x2},     {0x7be7d9e5ea3f545dull, 0x4},
    {0xddd08b8b6553d9bdull, 0x8},     {0x51df051f4418f69cull, 0x10},    {0x16b0f3a39585a86eull, 0x40},
    {0xa313d51a66f982e6ull, 0x80},    {0x7e63133bac16f0afull, 0x100},   {0xc865fe521699c320ull, 0x200},
    {0xc0a222f20177bdc6ull, 0x800},   {0x23217f0e096c167full, 0x1000},  {0x15512eb2f4c787f7ull, 0x2000},
    {0xffdb8670b3dfd120ull, 0x4000},  {0xcd7c060cf963b563ull, 0x20000}, {0x36d4feaac0d764cdull, 0x40000},
    {0xd61c00a01228d1fbull, 0x80000},
};
constexpr uint64_t kSkipScreensDigest = 0x2a0e934cec5d6789ull;
constexpr uint64_t kMusicDigest = 0xeb4f89b94676ff96ull;

// IDEA's multiplication modulo 65537, in which the word 0 stands for 65536. Since 65536 is
// congruent to -1, a zero factor gives the negative of the other: 0 times 3 yields 1 - 3, which is
// 65534 in 16 bits.
uint16_t Multiply(uint16_t a, uint16_t b) {
    if (a == 0)
        return uint16_t(1 - b);
    if (b == 0)
        return uint16_t(1 - a);
    // The product is high * 65536 + low, congruent to low - high; a borrow is mended by adding 1.
    // For 256 * 512 = 131072, low is 0 and high is 2, giving 65535, the remainder modulo 65537.
    // Widening first keeps the product out of signed int overflow.
    const uint32_t product = uint32_t(a) * b;
    const uint16_t low = uint16_t(product), high = uint16_t(product >> 16);
    return uint16_t(low - high + (low < high ? 1 : 0));
}

// The cheat key as the IDEA key words, made afresh for each digest.
std::array<uint16_t, 8> CheatKey() {
    // The fixed seed makes the key the same every time. The stored digests depend on this seed and
    // on the sequence RuntimeRandom produces; changing either invalidates them all.
    SeedRuntimeRandom(kCheatKeySeed);
    uint8_t bytes[16];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t draw = RuntimeRandom();
        for (uint32_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(draw >> (8 * b));
    }
    // The generator is shared, so it is reseeded from the clock; otherwise later draws would
    // continue the predictable key sequence.
    SeedRuntimeRandom(uint32_t(std::time(nullptr)));
    std::array<uint16_t, 8> key{};
    // Bytes pair up low byte first: 0x34 followed by 0x12 becomes 0x1234.
    for (uint32_t i = 0; i < 8; ++i)
        key[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    std::memset(bytes, 0, sizeof bytes);
    return key;
}

bool StartsWithoutCase(const char* text, const char* prefix) {
    // A text shorter than the prefix fails at its terminator, so nothing is read past its end. The
    // cast keeps negative char values out of tolower.
    for (; *prefix; ++prefix, ++text)
        if (std::tolower(uint8_t(*text)) != *prefix)
            return false;
    return true;
}

bool CheatsAllowedHere() {
    // Outside a match codes are accepted; within one the scenario's option byte must be 1.
    return AppMode != kAppModeInMatch || ScenarioSettings.gameOptions[kCheatOptionByte] == 1;
}

void GiveHumans(int32_t minerals, int32_t gas) {
    // The gift goes to every human slot, not just the local player's.
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
        if (PlayerSlots[slot].type != kSlotHuman)
            continue;
        PlayerMinerals[slot] += minerals;
        PlayerGas[slot] += gas;
    }
}

void RaiseHumansUpgrades() {
    const uint32_t upgrades = ScenarioSettings.expansionGame ? kRaisedUpgrades : kFirstExpansionUpgrade;
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
        if (PlayerSlots[slot].type != kSlotHuman)
            continue;
        for (uint32_t u = 0; u < upgrades; ++u) {
            const uint8_t level = GetUpgradeLevel(slot, u);
            // Upgrades at their maximum are passed over; the others rise by one level per use of
            // the code.
            if (level >= GetUpgradeMaxLevel(slot, u))
                continue;
            SetUpgradeLevel(slot, u, uint8_t(level + 1));
            // The effect reaches every unit of the player (none: nothing to change).
            if (const CUnit* unit = PlayerUnitList(slot))
                ApplyUpgradeToUnits(uint8_t(u), unit);
        }
    }
}

bool InMatch() {
    return AppMode == kAppModeInMatch;
}

// The two special codes: skipping the campaign screens, and the music set
// of the first race in the expansion.
bool ApplySpecialDigest(uint64_t digest, uint32_t& word) {
    if (digest == kSkipScreensDigest) {
        word ^= kCheatSkipCampaignScreens;
        return true;
    }
    if (digest != kMusicDigest)
        return false;
    // The code counts as recognised even when these conditions fail; then it simply has no effect.
    if (InMatch() && ExpansionInstalled && LocalPlayerId < kPlayerSlotCount &&
        PlayerSlots[LocalPlayerId].race == 0)
        KCallHook(gCheatHooks, &CheatHooks::switchMusicSet);
    return true;
}

// A warp text: a prefix of the list, then the mission number counted from
// the entry's first mission (and perhaps a letter).
uint32_t TryCampaignWarp(const char* text) {
    for (const WarpEntry& entry : kWarpList) {
        if (!StartsWithoutCase(text, entry.prefix))
            continue;
        const char* rest = text + std::strlen(entry.prefix);
        // Without a resolver the mission counts as unknown, so the text is consumed but no warp is
        // stored.
        const uint32_t mission =
            gCheatHooks.resolveCampaignMission
                ? gCheatHooks.resolveCampaignMission(entry.race, entry.expansion, entry.firstMission, rest)
                : kNoMission;
        if (mission == kNoMission)
            return 1; // a code, but no mission the campaigns know
        gWarp = {true, mission, entry.race, entry.expansion};
        // A running match is told to stop and which mode follows it; outside a match the mode is
        // changed directly.
        if (InMatch()) {
            MatchRunning = false;
            NextAppMode = kAppModeMenus;
        } else {
            AppMode = kAppModeMenus;
        }
        GlueScreenId = 0;
        return 1;
    }
    return 0;
}

void ApplyCheatCommand(uint32_t word, const char*) {
    ApplyCheatFlags(word);
}

} // namespace

IdeaSubkeys IdeaEncryptionSubkeys(const std::array<uint16_t, 8>& key) {
    IdeaSubkeys z{};
    std::array<uint16_t, 8> k = key;
    for (uint32_t i = 0; i < z.size(); ++i) {
        z[i] = k[i % 8];
        if (i % 8 == 7) {
            // The 128-bit key rotates left by 25 bits for the next eight.
            std::array<uint16_t, 8> r{};
            // Rotating by 25 bits is one whole word plus 9 bits, so each new word joins the low 7
            // bits of the next word to the top 9 of the one after. With only k[1] = 1, r[0]
            // becomes 0x200.
            for (uint32_t w = 0; w < 8; ++w)
                r[w] = uint16_t(k[(w + 1) % 8] << 9 | k[(w + 2) % 8] >> 7);
            k = r;
        }
    }
    return z;
}

std::array<uint16_t, 4> IdeaEncryptBlock(const IdeaSubkeys& z, const std::array<uint16_t, 4>& block) {
    uint16_t x1 = block[0], x2 = block[1], x3 = block[2], x4 = block[3];
    for (uint32_t round = 0; round < 8; ++round) {
        // Each of the eight rounds uses six subkeys, 48 in all; the last four serve the output
        // step.
        const uint16_t* k = z.data() + 6 * round;
        x1 = Multiply(x1, k[0]);
        x2 = uint16_t(x2 + k[1]);
        x3 = uint16_t(x3 + k[2]);
        x4 = Multiply(x4, k[3]);
        const uint16_t t1 = Multiply(uint16_t(x1 ^ x3), k[4]);
        const uint16_t t2 = Multiply(uint16_t((x2 ^ x4) + t1), k[5]);
        const uint16_t t3 = uint16_t(t1 + t2);
        x1 ^= t2;
        x4 ^= t3;
        // The two middle words change places at the end of each round, so x2 must be saved before
        // it is overwritten.
        const uint16_t middle = uint16_t(x2 ^ t3);
        x2 = uint16_t(x3 ^ t2);
        x3 = middle;
    }
    // x3 and x2 are taken in crossed order to undo the swap of the last round.
    return {Multiply(x1, z[48]), uint16_t(x3 + z[49]), uint16_t(x2 + z[50]), Multiply(x4, z[51])};
}

uint64_t DigestCheatText(const char* text) {
    const size_t length = text ? strnlen(text, kMaxCheatChars) : 0;
    if (length == 0)
        return 0;
    IdeaSubkeys subkeys = IdeaEncryptionSubkeys(CheatKey());
    uint64_t digest = 0;
    // The bound includes length itself, so the text always ends in at least one zero byte of
    // padding: 7 characters make one block, 8 make two, the second all zeros.
    for (size_t at = 0; at <= length; at += 8) {
        uint8_t bytes[8] = {};
        for (size_t i = 0; i < 8 && at + i < length; ++i)
            bytes[i] = uint8_t(std::tolower(uint8_t(text[at + i])));
        std::array<uint16_t, 4> block{};
        // Each block is mixed with the digest so far, lowest 16 bits into word 0, so the result
        // depends on all blocks and their order. The first block meets a digest of 0.
        for (uint32_t w = 0; w < 4; ++w)
            block[w] = uint16_t((bytes[2 * w] | bytes[2 * w + 1] << 8) ^ uint16_t(digest >> (16 * w)));
        const std::array<uint16_t, 4> out = IdeaEncryptBlock(subkeys, block);
        digest = 0;
        for (uint32_t w = 0; w < 4; ++w)
            digest |= uint64_t(out[w]) << (16 * w);
    }
    subkeys.fill(0);
    return digest;
}

uint32_t CheckCheatCode(uint32_t& word, const char* text) {
    if (MultiplayerGame || !text)
        return 0;
    const uint64_t digest = DigestCheatText(text);
    // Digest 0 is what an empty text gives, so it must never match a code.
    if (CheatsAllowedHere() && digest != 0) {
        for (const FlagDigest& flag : kFlagDigests) {
            if (flag.digest == digest) {
                word ^= flag.bit;
                return 1;
            }
        }
        if (ApplySpecialDigest(digest, word))
            return 1;
    }
    // Warp texts end in a varying mission part, so they cannot be matched by one stored digest.
    // They work only once the word carries the warp bit, which a flag code toggles.
    if (!(word & kCheatWarpAllowed))
        return 0;
    return TryCampaignWarp(text);
}

void ApplyCheatFlags(uint32_t word) {
    if (MultiplayerGame)
        return;
    const uint32_t old = CheatFlags;
    CheatFlags = word;
    // Exclusive or leaves just the differing bits: 0x200 to 0x210 gives 0x10. The map is redrawn
    // on switching off as well as on.
    const uint32_t changed = old ^ word;
    if (InMatch() && (changed & kFogCheatShowMap))
        KCallHook(gCheatHooks, &CheatHooks::redrawMapView);
    if (InMatch() && (changed & kFogCheatRevealAndExplore)) {
        ApplyMapRevealCheat();
        KCallHook(gCheatHooks, &CheatHooks::redrawMapView);
    }
    // The bit is cleared as it acts. If it stayed set, typing the code again would toggle it off
    // and give nothing.
    if (CheatFlags & kCheatAddResources) {
        CheatFlags &= ~kCheatAddResources;
        GiveHumans(kResourceGift, kResourceGift);
    }
    if (CheatFlags & kCheatAddMinerals) {
        CheatFlags &= ~kCheatAddMinerals;
        GiveHumans(kSmallGift, 0);
    }
    if (CheatFlags & kCheatAddGas) {
        CheatFlags &= ~kCheatAddGas;
        GiveHumans(0, kSmallGift);
    }
    if (CheatFlags & kCheatRaiseUpgrades) {
        CheatFlags &= ~kCheatRaiseUpgrades;
        RaiseHumansUpgrades();
    }
    // The word as it was typed counts: a code of kind once changed it too.
    if (InMatch() && word != old) {
        // A single toggled bit makes the word larger when set and smaller when cleared, so
        // comparing the numbers picks the message.
        const char* text = GetNetworkString(word >= old ? kCheatOnText : kCheatOffText);
        KCallHook(gCheatHooks, &CheatHooks::showStatusText, text ? text : "", kCheatTextMs);
    }
    CallService(&UnitServices::invalidateConsole);
}

CheatHooks SetCheatHooks(const CheatHooks& hooks) {
    return KReplaceHooks(gCheatHooks, hooks);
}

bool TakeCampaignWarp(CampaignWarp& warp) {
    // With no warp pending the caller's variable is left untouched.
    if (!gWarp.pending)
        return false;
    warp = gWarp;
    gWarp = {};
    return true;
}

void InstallCheatCommand() {
    // Starting from the hooks in use keeps the other player command entries as they are.
    PlayerCommandHooks hooks = PlayerCommandHooksInUse();
    hooks.applyCheatFlags = ApplyCheatCommand;
    SetPlayerCommandHooks(hooks);
}
