// The requirement interpreters, their entry points and the index builders.
#include "orders/RequirementLists.h"

#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementTables.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

#include <array>
#include <vector>

uint32_t RequirementError = 0;

namespace {

RequirementFacts gFacts;

constexpr uint32_t kTableCount = uint32_t(RequirementTable::Count);
constexpr uint32_t kItemsOf[kTableCount] = {kUnitTypeCount, kUpgradeTypeCount, kTechTypeCount, kTechTypeCount,
                                            kOrderTypeCount};
constexpr uint16_t kTypeBuriedActor = 103;
constexpr uint16_t kTypeBuilderWorker = 7;
constexpr uint32_t kAttachedWord = 1;
constexpr uint32_t kTiedWord = 5;
constexpr uint32_t kResearchTechByte = 9;
constexpr uint32_t kResearchUpgradeByte = 10;
constexpr uint8_t kTechOfBuriedActor = 11;
constexpr uint32_t kCheatEveryUnitRequirement = kCheatAllUnits;

std::array<std::span<const uint16_t>, kTableCount> gTables = {
    BuiltInUnitRequirements(), BuiltInUpgradeRequirements(), BuiltInTechResearchRequirements(),
    BuiltInTechUseRequirements(), BuiltInOrderRequirements()};
// The index columns of the tables that have none in the type tables.
std::array<uint16_t, kUpgradeTypeCount> gUpgradeIndex;
std::array<uint16_t, kTechTypeCount> gResearchIndex;
std::array<uint16_t, kTechTypeCount> gTechUseIndex;

uint16_t* IndexColumn(RequirementTable table) {
    switch (table) {
        case RequirementTable::Units:
            return UnitTypeRequirementIndex.data();
        case RequirementTable::Upgrades:
            return gUpgradeIndex.data();
        case RequirementTable::TechResearch:
            return gResearchIndex.data();
        case RequirementTable::TechUse:
            return gTechUseIndex.data();
        default:
            return OrderTypeRequirementIndex.data();
    }
}

std::span<const uint16_t> Words(RequirementTable table) {
    return gTables[uint32_t(table)];
}

void BuildIndex(RequirementTable table) {
    const std::span<const uint16_t> words = Words(table);
    uint16_t* column = IndexColumn(table);
    const uint32_t items = kItemsOf[uint32_t(table)];
    uint32_t p = 1;
    while (p < words.size() && words[p] != kReqEnd) {
        const uint16_t id = words[p];
        if (id < items && p + 1 <= 0xFFFE)
            column[id] = uint16_t(p + 1);
        // Skip to the word after the entry's next end word (the segments of
        // an upgrade read as ids above 60 and are skipped the same way).
        ++p;
        while (p < words.size() && words[p] != kReqEnd)
            ++p;
        ++p;
    }
    for (uint32_t i = 0; i < items; ++i)
        if (column[i] == kReqIndexUnbuilt)
            column[i] = 0;
}

uint8_t Fact(uint8_t (*fact)(uint8_t, uint8_t), uint8_t player, uint8_t id) {
    return fact ? fact(player, id) : 0;
}

bool TechResearched(uint8_t player, uint8_t tech) {
    return (CheatFlags & kCheatAllTechs) || Fact(gFacts.techResearched, player, tech) != 0;
}

bool TechAvailable(uint8_t player, uint8_t tech) {
    return gFacts.techAvailable ? gFacts.techAvailable(player, tech) != 0 : true;
}

bool UnitTypeAvailable(uint8_t player, uint16_t type) {
    return gFacts.unitAvailable ? gFacts.unitAvailable(player, type) != 0 : true;
}

bool ExpansionActive() {
    return gFacts.expansionActive && gFacts.expansionActive();
}

int32_t Completed(uint16_t type, uint8_t player) {
    return type < kUnitTypeCount && player < kPlayerCount ? CompletedUnitCounts[type][player] : 0;
}

int32_t Owned(uint16_t type, uint8_t player) {
    return type < kUnitTypeCount && player < kPlayerCount ? OwnedUnitCounts[type][player] : 0;
}

const CUnit* Attached(const CUnit* unit) {
    return static_cast<const CUnit*>(unit->typeData.Pointer(kAttachedWord));
}

const CUnit* Tied(const CUnit* unit) {
    return static_cast<const CUnit*>(unit->typeData.Pointer(kTiedWord));
}

bool IsHallucination(const CUnit* unit) {
    return unit->statusFlags & kUnitHallucination;
}

bool IsBuried(const CUnit* unit) {
    return unit->statusFlags & kUnitBurrowed;
}

bool IsGrounded(const CUnit* unit) {
    return unit->statusFlags & kUnitGroundedBuilding;
}

uint32_t HangarCount(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    if (t != 72 && t != 82 && t != 81 && t != 83)
        return 255;
    uint32_t queued = 0;
    for (const uint16_t q : unit->trainQueue)
        queued += (q == 73 || q == 85) ? 1 : 0;
    const uint32_t inside = unit->typeData.Byte(9), outside = unit->typeData.Byte(10);
    return (t == 72 || t == 82) ? queued + inside + outside : queued + inside;
}

uint32_t HangarCapacity(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    const bool bigger = UnitTypeFlags[t] & kTypeMoreEnergy;
    if (t == 72 || t == 82)
        return bigger || Fact(gFacts.upgradeLevel, unit->owner, 43) ? 8 : 4;
    if (t == 81 || t == 83)
        return bigger || Fact(gFacts.upgradeLevel, unit->owner, 36) ? 10 : 5;
    return 0;
}

bool IsMakingSomething(const CUnit* unit) {
    const CUnit* made = unit->buildUnit;
    const CUnit* target = unit->orderTarget.unit;
    return (unit->secondaryOrderId == kSecondaryBuildAddon && IsGrounded(unit) && made &&
            !(made->statusFlags & kUnitCompleted)) ||
           (unit->orderId == kOrderMorphToBuilding && IsGrounded(unit) && target &&
            !(target->statusFlags & kUnitCompleted));
}

// One run over a list, in either interpreter.
class ListRun {
  public:
    ListRun(std::span<const uint16_t> words, uint32_t position, const CUnit* unit, uint32_t item,
            uint8_t player, bool production)
        : words_(words), p_(position), unit_(unit), item_(item), player_(player), production_(production) {}

    int32_t Run() {
        uint16_t w = 0;
        if (!Peek(w))
            return Refuse(kReqErrNoList, 0);
        if (w == kReqEnd)
            return Finish();
        for (;;) {
            if (const int32_t r = RunClause(); r != kGoOn)
                return r;
            if (!Peek(w))
                return Refuse(kReqErrNoList, 0);
            if (w == kReqEnd) {
                if (production_ && producerFailed_)
                    return Refuse(kReqErrNotProducer, -1);
                return Finish();
            }
        }
    }

  private:
    static constexpr int32_t kGoOn = 2;

    bool Peek(uint16_t& w) const {
        if (p_ >= words_.size())
            return false;
        w = words_[p_];
        return true;
    }
    bool Take(uint16_t& w) {
        if (!Peek(w))
            return false;
        ++p_;
        return true;
    }
    int32_t Refuse(uint32_t error, int32_t result) {
        RequirementError = error;
        return result;
    }
    int32_t Finish() {
        if (IsHallucination(unit_) && !allowHallucination_)
            return Refuse(kReqErrHallucination, 0);
        return 1;
    }

    int32_t RunClause() {
        count_ = 0;
        missing_ = true;
        if (!production_)
            producerFailed_ = false;
        for (;;) {
            uint16_t w = 0;
            if (!Take(w))
                return Refuse(kReqErrNoList, 0);
            if (const int32_t r = RunTerm(w); r != kGoOn)
                return r;
            if (!Peek(w))
                return Refuse(kReqErrNoList, 0);
            if (w != kReqOr)
                break;
            ++p_;
        }
        if (!production_ && producerFailed_)
            return Refuse(kReqErrNotProducer, 0);
        if (count_ == 0 && missing_)
            return Refuse(kReqErrMissing, -1);
        return kGoOn;
    }

    int32_t Met() {
        ++count_;
        return kGoOn;
    }

    int32_t UnitTypeTerm(uint16_t type) {
        count_ += Completed(type, player_);
        if (production_ && (CheatFlags & kCheatEveryUnitRequirement))
            ++count_;
        return kGoOn;
    }

    int32_t Producer(uint16_t type) {
        if (Completed(type, player_) > 0)
            missing_ = false;
        if (unit_->unitType == type) {
            ++count_;
            producerFailed_ = false;
            producerPending_ = false;
        } else if (producerPending_) {
            producerFailed_ = true;
        }
        return kGoOn;
    }

    // Skips to the word after the marker; false when the list has none.
    bool SkipTo(uint16_t marker) {
        while (p_ < words_.size() && words_[p_] != marker)
            ++p_;
        if (p_ >= words_.size())
            return false;
        ++p_;
        return true;
    }

    int32_t RunTerm(uint16_t w) {
        if (w < kFirstReqOpcode) // a unit type, the commonest term
            return UnitTypeTerm(w);
        uint16_t operand = 0;
        const bool takesOperand = w == kReqProducer || w == kReqOwns ||
                                  (production_ && w == kReqAttachedType) || (production_ && w == kReqTech);
        if (takesOperand && !Take(operand))
            return Refuse(kReqErrNoList, 0);
        switch (w) {
            case kReqProducer:
                return Producer(operand);
            case kReqOwns:
                count_ += Owned(operand, player_) + Completed(operand, player_);
                return kGoOn;
            case kReqGrounded:
                return IsGrounded(unit_) ? Met() : Refuse(kReqErrLifted, 0);
            case kReqIdleProducer:
                return !IsUnitBusy(unit_) && unit_->typeData.Byte(kResearchTechByte) == kNoTech &&
                               unit_->typeData.Byte(kResearchUpgradeByte) == kNoUpgrade
                           ? Met()
                           : Refuse(kReqErrBusy, 0);
            case kReqNotMaking: {
                const bool making =
                    production_ ? IsTrainingUnit(unit_) || IsBuildingAddon(unit_) : IsMakingSomething(unit_);
                return making ? Refuse(kReqErrBusy, 0) : Met();
            }
            case kReqNotResearching:
                return unit_->typeData.Byte(kResearchTechByte) == kNoTech ? Met() : Refuse(kReqErrBusy, 0);
            case kReqNotUpgrading:
                return unit_->typeData.Byte(kResearchUpgradeByte) == kNoUpgrade ? Met()
                                                                                : Refuse(kReqErrBusy, 0);
            case kReqNotBuried:
                if (IsBuried(unit_) && (production_ || !unit_->aiRecord))
                    return Refuse(kReqErrBusy, 0);
                return Met();
            case kReqNever:
                return Refuse(kReqErrNever, -1);
            case kReqDisabled:
                return Refuse(kReqErrNoList, 0);
            case kReqExpansion:
                return ExpansionActive() ? Met() : Refuse(kReqErrExpansion, 0);
            case kReqBuried:
                return IsBuried(unit_) ? Met() : Refuse(kReqErrBusy, production_ ? -1 : 0);
            default:
                return production_ ? ProductionTerm(w, operand) : GeneralTerm(w);
        }
    }

    int32_t ProductionTerm(uint16_t w, uint16_t operand) {
        switch (w) {
            case kReqAttachedType: {
                if (CheatFlags & kCheatEveryUnitRequirement)
                    return Met();
                const CUnit* attached = Attached(unit_);
                if (attached && attached->unitType == operand)
                    return Met();
                return producerFailed_ ? Refuse(kReqErrNone, -1) : Refuse(kReqErrAttached, -1);
            }
            case kReqWorkerNotConstructing:
                return unit_->unitType == kTypeBuilderWorker && unit_->orderId == kOrderConstructBuilding
                           ? Refuse(kReqErrBusy, 0)
                           : Met();
            case kReqNoAttached:
                if (!Attached(unit_))
                    return Met();
                return producerFailed_ ? Refuse(kReqErrNone, 0) : Refuse(kReqErrAttached, 0);
            case kReqHangarRoom:
                return HangarCount(unit_) < HangarCapacity(unit_) ? Met() : Refuse(kReqErrNoRoom, 0);
            case kReqTiedSlotFree:
                return Tied(unit_) ? Refuse(kReqErrNoRoom, 0) : Met();
            case kReqTech:
                return TechResearched(player_, uint8_t(operand)) ? Met() : Refuse(kReqErrTechNeeded, -1);
            default:
                return UnitTypeTerm(w);
        }
    }

    int32_t GeneralTerm(uint16_t w) {
        const uint32_t flags = UnitTypeFlags[unit_->unitType];
        switch (w) {
            case kReqNotGrounded:
                return IsGrounded(unit_) ? Refuse(kReqErrGrounded, 0) : Met();
            case kReqNoTiedUnit:
                return Tied(unit_) ? Refuse(kReqErrMissing, 0) : Met();
            case kReqTechResearched: {
                const bool actor = item_ == kTechOfBuriedActor && unit_->unitType == kTypeBuriedActor;
                return item_ < kTechTypeCount && (TechResearched(player_, uint8_t(item_)) || actor) ? Met()
                                                                                                    : kGoOn;
            }
            case kReqNotGroundedKind:
                return IsGrounded(unit_) ? Refuse(kReqErrWrongKind, 0) : Met();
            case kReqGroundedKind:
                return IsGrounded(unit_) ? Met() : Refuse(kReqErrWrongKind, 0);
            case kReqCanMove: {
                if (IsGrounded(unit_))
                    return Refuse(kReqErrWrongKind, 0);
                const bool moves = (unit_->unitType == kTypeBuriedActor && IsBuried(unit_)) ||
                                   UnitTypeRightClickKind[unit_->unitType] != 0;
                return moves && EffectiveRightClick() != 3 ? Met() : Refuse(kReqErrWrongKind, 0);
            }
            case kReqHasWeapon:
                return gFacts.unitHasWeapon && gFacts.unitHasWeapon(unit_) ? Met()
                                                                           : Refuse(kReqErrWrongKind, 0);
            case kReqIsWorker:
                return (flags & kTypeWorker) ? Met() : Refuse(kReqErrWrongKind, 0);
            case kReqCanLift:
                return (flags & kTypeClearsTargetTiles) ? Met() : Refuse(kReqErrWrongKind, 0);
            case kReqIsTransport: {
                if (IsHallucination(unit_))
                    return kGoOn;
                if (unit_->unitType == 42 && !Fact(gFacts.upgradeLevel, unit_->owner, 24))
                    return kGoOn;
                return UnitTypeTransportCapacity[unit_->unitType] ? Met() : kGoOn;
            }
            case kReqTypeFlag800:
                return (flags & kTypeKeepsOrigin) ? Met() : Refuse(kReqErrWrongKind, 0);
            case kReqIsSubunitType:
                return (flags & kTypeSubunit) ? Met() : Refuse(kReqErrWrongKind, 0);
            case kReqHasAttached:
                return Attached(unit_) ? Met() : Refuse(kReqErrMissing, 0);
            case kReqUpgradedType:
                return (flags & kTypeMoreEnergy) ? Met() : kGoOn;
            case kReqCanRally: {
                const bool rallies = (unit_->unitType == kTypeBuriedActor && IsBuried(unit_)) ||
                                     UnitTypeRightClickKind[unit_->unitType] != 0 ||
                                     (IsGrounded(unit_) && HasRallyPoint(unit_));
                return rallies ? Met() : Refuse(kReqErrMissing, 0);
            }
            case kReqAllowHallucination:
                allowHallucination_ = true;
                return Met();
            case kReqUpgradeLevel: {
                ++count_;
                const uint8_t level =
                    item_ < kUpgradeTypeCount ? Fact(gFacts.upgradeLevel, player_, uint8_t(item_)) : 0;
                if (level == 1 && !SkipTo(kReqLevel1))
                    return Refuse(kReqErrNoList, 0);
                if (level >= 2 && !SkipTo(kReqLevel2))
                    return Refuse(kReqErrNoList, 0);
                return kGoOn;
            }
            default:
                return UnitTypeTerm(w);
        }
    }

    uint8_t EffectiveRightClick() const { return UnitTypeRightClickKind[unit_->unitType]; }

    std::span<const uint16_t> words_;
    uint32_t p_;
    const CUnit* unit_;
    uint32_t item_;
    uint8_t player_;
    bool production_;
    int32_t count_ = 0;
    bool missing_ = true;
    bool producerFailed_ = false;
    bool producerPending_ = true;
    bool allowHallucination_ = false;
};

int32_t Refused(uint32_t error) {
    RequirementError = error;
    return 0;
}

// The checks every entry point makes of the asking unit.
bool OwnedCompletedWorking(const CUnit* unit, uint8_t player, int32_t& result) {
    if (unit->owner != player) {
        result = Refused(kReqErrNotOwner);
        return false;
    }
    if (!(unit->statusFlags & kUnitCompleted)) {
        result = Refused(kReqErrNotCompleted);
        return false;
    }
    if (IsUnitDisabled(unit)) {
        result = Refused(kReqErrDisabled);
        return false;
    }
    return true;
}

// The checks every entry point but the orders' makes first: the item in
// range, then the asking unit's owner, completion and state.
bool EntryChecks(uint32_t item, uint32_t items, uint32_t badItem, const CUnit* unit, uint8_t player,
                 int32_t& result) {
    RequirementError = kReqErrNone;
    if (item >= items) {
        result = Refused(badItem);
        return false;
    }
    return OwnedCompletedWorking(unit, player, result);
}

bool TechAvailableOrCheat(uint8_t player, uint8_t tech) {
    return TechAvailable(player, tech) || (CheatFlags & kCheatAllTechs);
}

int32_t RunItem(RequirementTable table, uint32_t item, const CUnit* unit, uint8_t player) {
    const uint16_t index = RequirementIndex(table, item);
    if (index == 0)
        return Refused(kReqErrNoList);
    return RunRequirementList(index, unit, item, player, table);
}

} // namespace

RequirementFacts SetRequirementFacts(const RequirementFacts& facts) {
    return KReplaceHooks(gFacts, facts);
}

const RequirementFacts& RequirementFactsInUse() {
    return gFacts;
}

std::span<const uint16_t> SetRequirementTable(RequirementTable table, std::span<const uint16_t> words) {
    KAVEL_ASSERT(table < RequirementTable::Count);
    const std::span<const uint16_t> previous = gTables[uint32_t(table)];
    gTables[uint32_t(table)] = words;
    uint16_t* column = IndexColumn(table);
    for (uint32_t i = 0; i < kItemsOf[uint32_t(table)]; ++i)
        column[i] = kReqIndexUnbuilt;
    return previous;
}

std::span<const uint16_t> RequirementTableWords(RequirementTable table) {
    KAVEL_ASSERT(table < RequirementTable::Count);
    return Words(table);
}

void ResetRequirementIndexes() {
    for (uint32_t t = 0; t < kTableCount; ++t) {
        uint16_t* column = IndexColumn(RequirementTable(t));
        for (uint32_t i = 0; i < kItemsOf[t]; ++i)
            column[i] = kReqIndexUnbuilt;
    }
}

uint16_t RequirementIndex(RequirementTable table, uint32_t item) {
    KAVEL_ASSERT(table < RequirementTable::Count && item < kItemsOf[uint32_t(table)]);
    uint16_t* column = IndexColumn(table);
    if (column[item] == kReqIndexUnbuilt)
        BuildIndex(table);
    return column[item];
}

int32_t RunRequirementList(uint32_t position, const CUnit* unit, uint32_t item, uint8_t player,
                           RequirementTable table) {
    KAVEL_ASSERT(unit && table < RequirementTable::Count);
    ListRun run(Words(table), position, unit, item, player, table == RequirementTable::Units);
    return run.Run();
}

int32_t CanIssueOrder(const CUnit* unit, uint8_t orderId, uint8_t player) {
    RequirementError = kReqErrNone;
    if (orderId >= kOrderTypeCount)
        return Refused(kReqErrBadOrder);
    const uint16_t index = RequirementIndex(RequirementTable::Orders, orderId);
    if (unit->owner != player)
        return Refused(kReqErrNotOwner);
    if (!(unit->statusFlags & kUnitCompleted) && orderId != kOrderRallyToUnit &&
        orderId != kOrderRallyToPoint)
        return Refused(kReqErrNotCompleted);
    if (IsUnitDisabled(unit))
        return Refused(kReqErrDisabled);
    if (IsBuried(unit) && orderId != kOrderUnburrow && unit->unitType != kTypeBuriedActor)
        return Refused(kReqErrBuried);
    const uint16_t t = unit->unitType;
    if (t == kTypeBuilderWorker && unit->orderId == kOrderConstructBuilding && orderId != kOrderStop)
        return Refused(kReqErrMissing);
    if ((t == 1 || t == 16 || t == 99 || t == 100 || t == 104) && unit->orderId == kOrderGuideMissile)
        return Refused(kReqErrMissing);
    if ((t == 63 || t == 68) && unit->orderId == kOrderMergeFinish)
        return Refused(kReqErrMissing);
    if (index == 0)
        return Refused(kReqErrNoList);
    return RunRequirementList(index, unit, orderId, player, RequirementTable::Orders);
}

int32_t CanUseTech(const CUnit* unit, uint8_t tech, uint8_t player) {
    int32_t result = 0;
    if (!EntryChecks(tech, kTechTypeCount, kReqErrBadTech, unit, player, result))
        return result;
    if (IsHallucination(unit))
        return Refused(kReqErrHallucination);
    if (!TechAvailableOrCheat(player, tech))
        return Refused(kReqErrUnavailable);
    return RunItem(RequirementTable::TechUse, tech, unit, player);
}

int32_t CanResearch(uint8_t tech, uint8_t player, const CUnit* unit) {
    int32_t result = 0;
    if (!EntryChecks(tech, kTechTypeCount, kReqErrBadTech, unit, player, result))
        return result;
    if (!TechAvailableOrCheat(player, tech))
        return Refused(kReqErrUnavailable);
    if (gFacts.isResearching && gFacts.isResearching(player, tech))
        return Refused(kReqErrAlreadyUnderWay);
    if (TechResearched(player, tech))
        return Refused(kReqErrResearched);
    return RunItem(RequirementTable::TechResearch, tech, unit, player);
}

int32_t CanUpgrade(uint8_t upgrade, uint8_t player, const CUnit* unit) {
    int32_t result = 0;
    if (!EntryChecks(upgrade, kUpgradeTypeCount, kReqErrBadUpgrade, unit, player, result))
        return result;
    if (Fact(gFacts.upgradeLevel, player, upgrade) >= Fact(gFacts.upgradeMaxLevel, player, upgrade))
        return Refused(kReqErrMaxLevel);
    if (gFacts.isUpgrading && gFacts.isUpgrading(player, upgrade))
        return Refused(kReqErrAlreadyUnderWay);
    return RunItem(RequirementTable::Upgrades, upgrade, unit, player);
}

int32_t CanMakeUnit(uint16_t unitType, const CUnit* unit, uint8_t player) {
    int32_t result = 0;
    if (!EntryChecks(unitType, kUnitTypeCount, kReqErrBadUnitType, unit, player, result))
        return result;
    if (!UnitTypeAvailable(player, unitType))
        return Refused(kReqErrUnavailable);
    if (QueueSlotIsUnitType(unit, 4))
        return Refused(kReqErrNoRoom);
    if (IsHallucination(unit))
        return Refused(kReqErrHallucination);
    return RunItem(RequirementTable::Units, unitType, unit, player);
}

uint16_t ProducerOfUnitType(uint16_t unitType) {
    RequirementError = kReqErrNone;
    if (unitType >= kUnitTypeCount)
        return kNoUnitType;
    const uint16_t index = RequirementIndex(RequirementTable::Units, unitType);
    const std::span<const uint16_t> words = Words(RequirementTable::Units);
    if (index == 0 || size_t(index) + 1 >= words.size() || words[index] != kReqProducer)
        return kNoUnitType;
    return words[index + 1];
}
