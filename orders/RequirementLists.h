// Requirement lists: whether a unit may be given an order, make a unit,
// research a tech, upgrade or use a tech is decided by small programs of
// 16-bit words, one list per item in five tables. Two interpreters run them
// (the unit-production lists have an opcode set of their own); the reason
// of the last refusal is left in RequirementError.
//
// A table: word 0 is 0; then per item its id, its terms and 0xFFFF; an id
// of 0xFFFF ends the table. Terms joined by ReqOr form one clause (met when
// any term is met); every clause must be met. Upgrade entries hold one
// segment per level after ReqUpgradeLevel: level 1's after the word
// kReqLevel1, level 2's after kReqLevel2.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>
#include <span>

enum : uint16_t {
    kReqEnd = 0xFFFF,
    kReqOr = 0xFF01,
    kReqProducer = 0xFF02,
    kReqOwns = 0xFF03,
    kReqAttachedType = 0xFF04,
    kReqGrounded = 0xFF05,
    kReqNotGrounded = 0xFF06,
    kReqIdleProducer = 0xFF07,
    kReqNotMaking = 0xFF08,
    kReqNotResearching = 0xFF09,
    kReqNotUpgrading = 0xFF0A,
    kReqWorkerNotConstructing = 0xFF0B,
    kReqNoAttached = 0xFF0C,
    kReqNoTiedUnit = 0xFF0D,
    kReqHangarRoom = 0xFF0E,
    kReqTechResearched = 0xFF0F,
    kReqTiedSlotFree = 0xFF10,
    kReqNotBuried = 0xFF11,
    kReqNotGroundedKind = 0xFF12,
    kReqGroundedKind = 0xFF13,
    kReqCanMove = 0xFF14,
    kReqHasWeapon = 0xFF15,
    kReqIsWorker = 0xFF16,
    kReqCanLift = 0xFF17,
    kReqIsTransport = 0xFF18,
    kReqTypeFlag800 = 0xFF19,
    kReqIsSubunitType = 0xFF1A,
    kReqHasAttached = 0xFF1B,
    kReqUpgradedType = 0xFF1C,
    kReqCanRally = 0xFF1D,
    kReqAllowHallucination = 0xFF1E,
    kReqUpgradeLevel = 0xFF1F,
    kReqLevel1 = 0xFF20,
    kReqLevel2 = 0xFF21,
    kReqNever = 0xFF22,
    kReqDisabled = 0xFF23,
    kReqExpansion = 0xFF24,
    kReqTech = 0xFF25,
    kReqBuried = 0xFF26,
};
constexpr uint16_t kFirstReqOpcode = kReqOr;
constexpr uint16_t kLastReqOpcode = kReqBuried;
// Index entries: 0 = the item has no list; this = not built yet.
constexpr uint16_t kReqIndexUnbuilt = 0xFFFF;

// Reasons of a refusal.
enum : uint32_t {
    kReqErrNone = 0,
    kReqErrNotOwner = 1,
    kReqErrUnavailable = 2,
    kReqErrNoRoom = 3,
    kReqErrAttached = 4,
    kReqErrBusy = 5,
    kReqErrGrounded = 6,
    kReqErrLifted = 7,
    kReqErrMissing = 8,
    kReqErrTechNeeded = 9,
    kReqErrDisabled = 10,
    kReqErrBuried = 11,
    kReqErrAlreadyUnderWay = 12,
    kReqErrResearched = 13,
    kReqErrMaxLevel = 14,
    kReqErrBadOrder = 15,
    kReqErrBadUnitType = 16,
    kReqErrBadTech = 17,
    kReqErrBadUpgrade = 18,
    kReqErrWrongKind = 19,
    kReqErrNotCompleted = 20,
    kReqErrNever = 21,
    kReqErrHallucination = 22,
    kReqErrNoList = 23,
    kReqErrNotProducer = 25,
    kReqErrExpansion = 26,
};
extern uint32_t RequirementError;

// The five tables.
enum class RequirementTable : uint8_t { Units, Upgrades, TechResearch, TechUse, Orders, Count };

// What the lists read of the rule tables and the match (installed by the
// match start; unset entries answer 0, and "available" answers 1).
struct RequirementFacts {
    uint8_t (*unitAvailable)(uint8_t player, uint16_t type) = nullptr;
    uint8_t (*techAvailable)(uint8_t player, uint8_t tech) = nullptr;
    uint8_t (*techResearched)(uint8_t player, uint8_t tech) = nullptr;
    uint8_t (*upgradeLevel)(uint8_t player, uint8_t upgrade) = nullptr;
    uint8_t (*upgradeMaxLevel)(uint8_t player, uint8_t upgrade) = nullptr;
    bool (*isResearching)(uint8_t player, uint8_t tech) = nullptr;
    bool (*isUpgrading)(uint8_t player, uint8_t upgrade) = nullptr;
    bool (*expansionActive)() = nullptr;
    bool (*unitHasWeapon)(const CUnit* unit) = nullptr;
};
RequirementFacts SetRequirementFacts(const RequirementFacts& facts);
const RequirementFacts& RequirementFactsInUse();

// Puts a table's words in place (the built-in tables by default); returns
// the previous ones. Index columns of that table are marked unbuilt.
std::span<const uint16_t> SetRequirementTable(RequirementTable table, std::span<const uint16_t> words);
std::span<const uint16_t> RequirementTableWords(RequirementTable table);
// Marks every index entry of every table unbuilt (a new match's tables).
void ResetRequirementIndexes();
// The index of an item's list (building the table's index when needed).
uint16_t RequirementIndex(RequirementTable table, uint32_t item);

// The entry points run the lists compiled when their table's index is built
// (the same answers as the word-by-word interpreter, which runs lists that
// jump); false runs every list word by word. Returns the previous setting.
bool SetRequirementListsCompiled(bool compiled);

// 1 allowed, 0 refused for the reason in RequirementError, -1 refused while
// a listed requirement is missing. A position outside the table or a list
// without its end word refuses (error 23): the lists never read on.
int32_t RunRequirementList(uint32_t position, const CUnit* unit, uint32_t item, uint8_t player,
                           RequirementTable table);
int32_t CanIssueOrder(const CUnit* unit, uint8_t orderId, uint8_t player);
int32_t CanUseTech(const CUnit* unit, uint8_t tech, uint8_t player);
int32_t CanResearch(uint8_t tech, uint8_t player, const CUnit* unit);
int32_t CanUpgrade(uint8_t upgrade, uint8_t player, const CUnit* unit);
int32_t CanMakeUnit(uint16_t unitType, const CUnit* unit, uint8_t player);
// The type that makes the unit type (the operand of a leading
// ReqProducer), or 228.
uint16_t ProducerOfUnitType(uint16_t unitType);
