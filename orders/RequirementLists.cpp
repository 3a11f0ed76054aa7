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

// Decides whether a unit may take an order, use or research a tech, start an upgrade or make a
// unit type: it checks the unit, then runs the item's requirement list from a word table. Entry
// points get the list's position from IndexOf, which builds a table's index and compiled lists on
// demand, then run it through RunList or, for simple production lists, RunQuick. A result of 1
// permits, while 0 and -1 both refuse, so nonzero is not permission. A refusal leaves its reason
// in RequirementError. Tables, indexes, compiled lists and facts are shared globals, so even a
// query can change them.
uint32_t RequirementError = 0;

namespace {

// Every callback used here is tested for null first. With none set, nothing counts as researched
// or upgraded, but all techs and unit types count as available.
RequirementFacts gFacts;

// Records the reason and passes the result through, so a check can refuse in a single return
// statement. The default of 0 is overridden with -1 where a list run would give -1.
int32_t Refused(uint32_t error, int32_t result = 0) {
    RequirementError = error;
    return result;
}

constexpr uint32_t kTableCount = uint32_t(RequirementTable::Count);
// Indexed by the RequirementTable value, as are gTables and gCompiled, so the order must follow
// the enumerators. Techs appear twice because researching a tech and using it have separate
// tables.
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

// These are views, not copies: the words behind each span must stay alive for as long as the table
// is in use.
std::array<std::span<const uint16_t>, kTableCount> gTables = {
    BuiltInUnitRequirements(), BuiltInUpgradeRequirements(), BuiltInTechResearchRequirements(),
    BuiltInTechUseRequirements(), BuiltInOrderRequirements()};
// The index columns of the tables that have none in the type tables.
std::array<uint16_t, kUpgradeTypeCount> gUpgradeIndex;
// Statics start as zeros, and 0 reads as "no list", not as "unbuilt". ResetRequirementIndexes or
// SetRequirementTable has to mark the columns before IndexOf will build them.
std::array<uint16_t, kTechTypeCount> gResearchIndex;
std::array<uint16_t, kTechTypeCount> gTechUseIndex;

// The columns for units and orders live in the type tables and may be filled from elsewhere; the
// other three are local. The default branch serves the order table and would also catch an invalid
// value, which is why callers assert the range.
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

// Walks the table once and stores, for each item id, the position of the word after it. Word 0 is
// skipped, and an end word where an id should stand closes the table. For example, with words[1] =
// 5, a producer term in words 2 and 3 and end words at 4 and 5, item 5 gets position 2, the walk
// resumes at 5 and stops there.
void BuildIndex(RequirementTable table) {
    const std::span<const uint16_t> words = Words(table);
    uint16_t* column = IndexColumn(table);
    const uint32_t items = kItemsOf[uint32_t(table)];
    uint32_t p = 1;
    while (p < words.size() && words[p] != kReqEnd) {
        const uint16_t id = words[p];
        // An id outside the table's items is passed over without a store, which keeps the column
        // write in bounds. The position limit keeps the value within 16 bits. If an id occurs
        // twice, the later entry wins.
        if (id < items && p + 1 <= 0xFFFE)
            column[id] = uint16_t(p + 1);
        // Skip to the word after the entry's next end word (the segments of
        // an upgrade read as ids above 60 and are skipped the same way).
        ++p;
        while (p < words.size() && words[p] != kReqEnd)
            ++p;
        ++p;
    }
    // Items the table did not name turn from unbuilt into 0, so the next lookup does not build
    // again. A position that was already set is kept unless the table names that item.
    for (uint32_t i = 0; i < items; ++i)
        if (column[i] == kReqIndexUnbuilt)
            column[i] = 0;
}

// A missing callback counts as 0, so it reads as "not researched" or "level 0" to every caller.
uint8_t Fact(uint8_t (*fact)(uint8_t, uint8_t), uint8_t player, uint8_t id) {
    return fact ? fact(player, id) : 0;
}

// The cheat makes each tech count as researched for every player, without asking the callback.
bool TechResearched(uint8_t player, uint8_t tech) {
    return (CheatFlags & kCheatAllTechs) || Fact(gFacts.techResearched, player, tech) != 0;
}

// Unlike Fact, a missing callback here means yes, so availability restricts nothing until the host
// supplies it.
bool TechAvailable(uint8_t player, uint8_t tech) {
    return gFacts.techAvailable ? gFacts.techAvailable(player, tech) != 0 : true;
}

bool UnitTypeAvailable(uint8_t player, uint16_t type) {
    return gFacts.unitAvailable ? gFacts.unitAvailable(player, type) != 0 : true;
}

bool ExpansionActive() {
    return gFacts.expansionActive && gFacts.expansionActive();
}

// Types and players out of range count as 0 instead of indexing past the table. List words can
// therefore be passed in as they are, even when they are not unit types.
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

// Types without a hangar give 255. Their capacity is 0, so the "count below capacity" test in
// ProductionTerm refuses them.
uint32_t HangarCount(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    if (t != 72 && t != 82 && t != 81 && t != 83)
        return 255;
    uint32_t queued = 0;
    for (const uint16_t q : unit->trainQueue)
        queued += (q == 73 || q == 85) ? 1 : 0;
    // Bytes 9 and 10 are the same ones that the research checks read as tech and upgrade ids, so
    // they may be taken as counts only after the type test above.
    const uint32_t inside = unit->typeData.Byte(9), outside = unit->typeData.Byte(10);
    return (t == 72 || t == 82) ? queued + inside + outside : queued + inside;
}

// The larger size comes from the type's own flag or from the upgrade level of the unit's owner. A
// type 72 with neither holds 4: with one queued, one inside and two outside, HangarCount gives 4,
// and since 4 is not below 4 there is no room.
uint32_t HangarCapacity(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    const bool bigger = UnitTypeFlags[t] & kTypeMoreEnergy;
    if (t == 72 || t == 82)
        return bigger || Fact(gFacts.upgradeLevel, unit->owner, 43) ? 8 : 4;
    if (t == 81 || t == 83)
        return bigger || Fact(gFacts.upgradeLevel, unit->owner, 36) ? 10 : 5;
    return 0;
}

// Idle needs all three: not busy, and neither a tech nor an upgrade in the research bytes. A set
// byte alone is enough to refuse.
bool IsIdleProducer(const CUnit* unit) {
    return !IsUnitBusy(unit) && unit->typeData.Byte(kResearchTechByte) == kNoTech &&
           unit->typeData.Byte(kResearchUpgradeByte) == kNoUpgrade;
}

// Used for the lists other than production. The thing being made must exist and still be
// incomplete, so an order left standing after completion does not count as making something.
bool IsMakingSomething(const CUnit* unit) {
    const CUnit* made = unit->buildUnit;
    const CUnit* target = unit->orderTarget.unit;
    return (unit->secondaryOrderId == kSecondaryBuildAddon && IsGrounded(unit) && made &&
            !(made->statusFlags & kUnitCompleted)) ||
           (unit->orderId == kOrderMorphToBuilding && IsGrounded(unit) && target &&
            !(target->statusFlags & kUnitCompleted));
}

// The reading of a list depends on its interpreter: the attached type and tech words carry an
// operand only in production lists. Passing the wrong flag would take an operand for a term, or a
// term for an operand, and shift everything after it.
bool TakesOperand(uint16_t w, bool production) {
    return w == kReqProducer || w == kReqOwns || (production && (w == kReqAttachedType || w == kReqTech));
}

// What comes where a run looks for the next term, or after one.
enum class Next : uint8_t { Term, Or, ClauseEnd, ListEnd, RanOff };

// A list read word by word from its table, each read checked against the
// table's end.
class WordCursor {
  public:
    WordCursor(std::span<const uint16_t> words, uint32_t position, bool production)
        : words_(words), p_(position), production_(production) {}

    // Only looks and consumes nothing, so NextTerm still reads the first word. An immediate end
    // word is a valid empty list, while a position past the table is an error.
    Next Start() const {
        if (p_ >= words_.size())
            return Next::RanOff;
        return words_[p_] == kReqEnd ? Next::ListEnd : Next::Term;
    }
    // Fails when the table ends before the term or before its operand. When the term takes none,
    // `operand` keeps the caller's value.
    bool NextTerm(uint16_t& w, uint16_t& operand) {
        if (!Take(w))
            return false;
        return !(w >= kFirstReqOpcode && TakesOperand(w, production_)) || Take(operand);
    }
    // Terms joined by the "or" word belong to one clause; two terms side by side are separate
    // clauses that must both hold. Only the "or" word is consumed, so on ClauseEnd the cursor
    // already stands on the next clause's first term.
    Next AfterTerm() {
        if (p_ >= words_.size())
            return Next::RanOff;
        const uint16_t w = words_[p_];
        if (w == kReqOr) {
            ++p_;
            return Next::Or;
        }
        return w == kReqEnd ? Next::ListEnd : Next::ClauseEnd;
    }
    // Skips to the word after the marker; false when the list has none.
    bool SkipTo(uint16_t marker) {
        // Compares with the marker alone and so passes over end words. This is what lets a jump
        // reach a later segment of the same upgrade entry.
        while (p_ < words_.size() && words_[p_] != marker)
            ++p_;
        if (p_ >= words_.size())
            return false;
        ++p_;
        return true;
    }

  private:
    bool Take(uint16_t& w) {
        if (p_ >= words_.size())
            return false;
        w = words_[p_++];
        return true;
    }

    std::span<const uint16_t> words_;
    uint32_t p_;
    bool production_;
};

// A list compiled once when its table's index is built: its terms with
// their operands and what follows each, read without checks. Lists that
// jump (upgrade levels) are not compiled.
struct CompiledTerm {
    uint16_t word = 0;
    uint16_t operand = 0;
    Next after = Next::RanOff; // RanOff on a term that could not be read whole
    bool whole = false;
};

struct CompiledList {
    Next start = Next::RanOff;
    uint32_t first = 0; // in the table's terms
};

class TermCursor {
  public:
    // `terms` points into a vector that a recompile replaces, so a cursor must not be kept across
    // a call that could compile the table again.
    TermCursor(const CompiledList& list, const CompiledTerm* terms)
        : start_(list.start), at_(terms + list.first) {}

    Next Start() const { return start_; }
    // Does not advance; AfterTerm does. The two must be called in turn, once each per term, as
    // ListRun does.
    bool NextTerm(uint16_t& w, uint16_t& operand) const {
        w = at_->word;
        operand = at_->operand;
        return at_->whole;
    }
    Next AfterTerm() { return (at_++)->after; }
    bool SkipTo(uint16_t) {
        KAVEL_ASSERT(false); // lists that jump are not compiled
        return false;
    }

  private:
    Next start_;
    const CompiledTerm* at_;
};

// The compiled lists of a table, built with its index: per item the list's
// number, or kNotCompiled.
constexpr uint16_t kNotCompiled = 0xFFFF;
// The commonest production lists, its producer then single-term clauses of
// unit tests in the order below and of finished types, are also held as
// what they test, and run as straight tests.
enum : uint8_t {
    kQuickNotMaking = 1,
    kQuickGrounded = 2,
    kQuickWorkerNotConstructing = 4,
    kQuickIdleProducer = 8,
};
// Lists with more finished types than this stay in the compiled form and still run correctly, only
// not as straight tests.
constexpr uint32_t kMaxQuickCounts = 4;
struct QuickList {
    bool valid = false;
    uint16_t producer = 0;
    uint8_t tests = 0;
    uint8_t counts = 0;
    std::array<uint16_t, kMaxQuickCounts> finished{};
};

// `listOf` maps an item to an entry in `lists`, whose `first` points into the shared `terms`. All
// vectors are rebuilt together by CompileLists, so indexes from before a rebuild mean nothing
// afterwards.
struct CompiledLists {
    std::vector<CompiledTerm> terms;
    std::vector<CompiledList> lists;
    std::vector<uint16_t> listOf;
    // What they were compiled from: the table's words and each item's
    // position in them (an index column may also come from the game's data).
    const uint16_t* words = nullptr;
    size_t size = 0;
    std::vector<uint16_t> positionOf;
};
// The production lists' quick forms, per unit type.
std::array<QuickList, kUnitTypeCount> gQuickLists;

// Returns 0 for a word that has no straight test. The bits rise in the order RunQuick applies
// them, and QuickForm relies on that.
uint8_t QuickTest(uint16_t word) {
    switch (word) {
        case kReqNotMaking:
            return kQuickNotMaking;
        case kReqGrounded:
            return kQuickGrounded;
        case kReqWorkerNotConstructing:
            return kQuickWorkerNotConstructing;
        case kReqIdleProducer:
            return kQuickIdleProducer;
        default:
            return 0;
    }
}

// The list's quick form, when it has one.
QuickList QuickForm(const CompiledList& list, const CompiledTerm* terms, size_t count) {
    QuickList quick;
    // The quick form is only for lists that open with a producer term. Returning `quick` early
    // leaves `valid` false, whatever was filled in before.
    if (list.start != Next::Term || count == 0 || !terms[0].whole || terms[0].word != kReqProducer)
        return quick;
    quick.producer = terms[0].operand;
    for (size_t i = 0; i < count; ++i) {
        const CompiledTerm& term = terms[i];
        // A following "or" is refused here, since RunQuick treats each term as a clause of its own
        // and could not honour an alternative.
        if (!term.whole || (term.after != Next::ClauseEnd && term.after != Next::ListEnd))
            return quick;
        if (i == 0)
            continue;
        const uint8_t test = QuickTest(term.word);
        if (test) {
            // Each test once, in the order the straight run makes them,
            // before the finished types.
            if (quick.counts || quick.tests >= test)
                return quick;
            // Since the bits rise, one comparison catches both repeats and wrong order. After
            // tests 1 and 2 the mask is 3: test 4 is accepted because 3 < 4, while a second 2 is
            // rejected because 3 >= 2. The order matters because the first failing test decides
            // which error is reported.
            quick.tests |= test;
        } else if (term.word < kFirstReqOpcode && quick.counts < kMaxQuickCounts) {
            // A word below the first opcode is a unit type. A fifth one falls to the branch below
            // and drops the quick form.
            quick.finished[quick.counts++] = term.word;
        } else {
            return quick;
        }
    }
    quick.valid = true;
    return quick;
}
std::array<CompiledLists, kTableCount> gCompiled;
// Chooses between the compiled and the word-by-word run; it affects neither the indexes nor the
// building of the compiled lists.
bool gRunCompiled = true;

// Reads the list at `position` as the word cursor would; false for a list
// that jumps.
bool CompileList(std::span<const uint16_t> words, uint32_t position, bool production, CompiledLists& out) {
    WordCursor cursor(words, position, production);
    // The first term's index is taken before anything is appended. An empty or unreadable list
    // stores no terms, and its `start` value alone settles the run.
    CompiledList list{cursor.Start(), uint32_t(out.terms.size())};
    if (list.start == Next::Term) {
        for (;;) {
            CompiledTerm term;
            term.whole = cursor.NextTerm(term.word, term.operand);
            // The level is only known at run time, so where the run goes on cannot be fixed here.
            // Terms already appended are left for CompileLists to remove.
            if (term.whole && term.word == kReqUpgradeLevel)
                return false;
            if (term.whole)
                term.after = cursor.AfterTerm();
            // A term that could not be read whole is stored too. The run then refuses with
            // kReqErrNoList at the same place as the word cursor, after the earlier terms have had
            // their chance to refuse first.
            out.terms.push_back(term);
            if (!term.whole || term.after == Next::RanOff || term.after == Next::ListEnd)
                break;
        }
    }
    out.lists.push_back(list);
    return true;
}

// Compiles every item of the table at once. The index column must already be built, since its
// values are used as positions.
void CompileLists(RequirementTable table) {
    CompiledLists& out = gCompiled[uint32_t(table)];
    const uint32_t items = kItemsOf[uint32_t(table)];
    out = {};
    out.listOf.assign(items, kNotCompiled);
    const uint16_t* column = IndexColumn(table);
    out.words = Words(table).data();
    out.size = Words(table).size();
    // Keeps the positions as they were at compile time, so that CompiledFor can notice a column
    // changed later by someone else.
    out.positionOf.assign(column, column + items);
    const bool production = table == RequirementTable::Units;
    if (production)
        gQuickLists.fill(QuickList{});
    for (uint32_t i = 0; i < items; ++i) {
        const size_t before = out.terms.size();
        // Dropping the terms of a failed list keeps the next list's `first` in step. The item
        // stays at kNotCompiled, and RunList falls back to the words.
        if (column[i] == 0 || !CompileList(Words(table), column[i], production, out)) {
            out.terms.resize(before);
            continue;
        }
        out.listOf[i] = uint16_t(out.lists.size() - 1);
        if (production)
            gQuickLists[i] =
                QuickForm(out.lists.back(), out.terms.data() + before, out.terms.size() - before);
    }
}

// The table's compiled lists, compiled again when the table's words or the
// item's position differ from those they were compiled from.
inline const CompiledLists& CompiledFor(RequirementTable table, uint32_t item, uint16_t index) {
    const CompiledLists& compiled = gCompiled[uint32_t(table)];
    const std::span<const uint16_t> words = Words(table);
    // The order of the tests matters: before the first compile `positionOf` is empty, and it is
    // not indexed because the null `words` already differs from the table's address. Words edited
    // in place pass this test, so such a change needs SetRequirementTable or
    // ResetRequirementIndexes to force a rebuild.
    if (compiled.words != words.data() || compiled.size != words.size() || compiled.positionOf[item] != index)
        [[unlikely]]
        CompileLists(table);
    return compiled;
}

// The index of an item's list, building the table's index and compiled
// lists when it is marked unbuilt.
inline uint16_t IndexOf(RequirementTable table, uint32_t item) {
    KAVEL_ASSERT(table < RequirementTable::Count && item < kItemsOf[uint32_t(table)]);
    uint16_t* column = IndexColumn(table);
    // One unbuilt item rebuilds the whole table. The index comes first because compiling reads the
    // positions it stores; later lookups go straight to the column.
    if (column[item] == kReqIndexUnbuilt) [[unlikely]] {
        BuildIndex(table);
        CompileLists(table);
    }
    return column[item];
}

// One run over a list, in either interpreter, read through the cursor.
template <typename Cursor>
class ListRun {
  public:
    ListRun(Cursor cursor, const CUnit* unit, uint32_t item, uint8_t player, bool production)
        : cursor_(cursor), unit_(unit), item_(item), player_(player), production_(production) {}

    int32_t Run() {
        // A position past the table refuses, but an empty list goes to Finish and permits any unit
        // that is not a hallucination.
        const Next start = cursor_.Start();
        if (start == Next::RanOff)
            return Refuse(kReqErrNoList, 0);
        if (start == Next::ListEnd)
            return Finish();
        for (;;) {
            Next after = Next::RanOff;
            if (const int32_t r = RunClause(after); r != kGoOn)
                return r;
            if (after == Next::ListEnd) {
                // In production a wrong producer is reported only after every other clause has
                // passed. A missing building or tech is therefore named before "not the producer".
                if (production_ && producerFailed_)
                    return Refuse(kReqErrNotProducer, -1);
                return Finish();
            }
        }
    }

  private:
    // Differs from the final results 1, 0 and -1, so anything else returned by a term ends the run
    // at once.
    static constexpr int32_t kGoOn = 2;

    int32_t Refuse(uint32_t error, int32_t result) {
        RequirementError = error;
        return result;
    }
    // Hallucinations are refused last, since any term in the list may have set allowHallucination_
    // on the way.
    int32_t Finish() {
        if (IsHallucination(unit_) && !allowHallucination_)
            return Refuse(kReqErrHallucination, 0);
        return 1;
    }

    // `after`: what follows the clause's last term.
    int32_t RunClause(Next& after) {
        // A clause is met when count_ is above zero at its end; the size of the count has no
        // meaning. The count and missing_ start afresh for each clause, while a failed producer is
        // remembered across clauses in production only.
        count_ = 0;
        missing_ = true;
        if (!production_)
            producerFailed_ = false;
        for (;;) {
            uint16_t w = 0, operand = 0;
            if (!cursor_.NextTerm(w, operand))
                return Refuse(kReqErrNoList, 0);
            if (const int32_t r = RunTerm(w, operand); r != kGoOn)
                return r;
            after = cursor_.AfterTerm();
            // The term has already run at this point, so its own refusal takes precedence over the
            // list being cut short.
            if (after == Next::RanOff)
                return Refuse(kReqErrNoList, 0);
            if (after != Next::Or)
                break;
        }
        // Outside production a wrong producer ends the run with its own clause, and is tested
        // before the count so that the more precise reason is given.
        if (!production_ && producerFailed_)
            return Refuse(kReqErrNotProducer, 0);
        // With no term met, the clause can still pass if missing_ was cleared, meaning the player
        // has a finished producer even though the asking unit is not one. Production then goes on
        // to the other clauses and refuses at the end.
        if (count_ == 0 && missing_)
            return Refuse(kReqErrMissing, -1);
        return kGoOn;
    }

    int32_t Met() {
        ++count_;
        return kGoOn;
    }

    int32_t UnitTypeTerm(uint16_t type) {
        // Adds the number finished, so zero leaves an "or" alternative its chance. The cheat adds
        // one in production only, which meets the clause even when the player has none.
        count_ += Completed(type, player_);
        if (production_ && (CheatFlags & kCheatEveryUnitRequirement))
            ++count_;
        return kGoOn;
    }

    // Handles alternatives such as "producer A or producer B". For a unit of type B, A sets
    // producerFailed_ and B clears it. For a unit of type A, the match clears producerPending_, so
    // the mismatch with B is ignored.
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

    // Terms answer in three ways: Met counts towards the clause, a plain kGoOn leaves it to other
    // alternatives, and Refuse ends the whole run even if an "or" follows.
    int32_t RunTerm(uint16_t w, uint16_t operand) {
        if (w < kFirstReqOpcode) // a unit type, the commonest term
            return UnitTypeTerm(w);
        switch (w) {
            case kReqProducer:
                return Producer(operand);
            case kReqOwns:
                // Unfinished units can meet this term through the owned count. Unlike a plain unit
                // type, it gets nothing from the cheat.
                count_ += Owned(operand, player_) + Completed(operand, player_);
                return kGoOn;
            case kReqGrounded:
                return IsGrounded(unit_) ? Met() : Refuse(kReqErrLifted, 0);
            case kReqIdleProducer:
                return IsIdleProducer(unit_) ? Met() : Refuse(kReqErrBusy, 0);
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
                // Outside production a burrowed unit that has an AI record passes; in production
                // burrowing refuses every unit.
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
                // If the unit is already known to be the wrong producer, the missing attachment is
                // no news about it: the run is still refused, but with kReqErrNone as the reason.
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
                // A word with no case here is counted as a unit type, and Completed gives 0 for
                // ids beyond the unit types.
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
                // Here item_ is taken as a tech id, so the term only makes sense in the tech
                // tables; the range test guards the lookup. Type 103 passes for tech 11 without
                // research. Failing returns kGoOn, so an alternative in the same clause may still
                // hold.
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
                // A burrowed unit of type 103 passes this step even with a right-click kind of 0.
                // The next line still rejects kind 3 for every type.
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
                // Type 42 can carry units only once its owner has level 1 or more of upgrade 24;
                // its capacity in the type table does not suffice.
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
                // Stays set for the rest of the run and is read by Finish, so the term works from
                // any clause.
                allowHallucination_ = true;
                return Met();
            case kReqUpgradeLevel: {
                // Counting the term as met lets the clause pass whatever the level. At level 0
                // reading simply continues with the next word; level 1 moves to the word after
                // kReqLevel1, and level 2 or higher to the one after kReqLevel2. AfterTerm then
                // reads from the new place, so if a unit type stands there it becomes the next
                // clause.
                ++count_;
                const uint8_t level =
                    item_ < kUpgradeTypeCount ? Fact(gFacts.upgradeLevel, player_, uint8_t(item_)) : 0;
                if (level == 1 && !cursor_.SkipTo(kReqLevel1))
                    return Refuse(kReqErrNoList, 0);
                if (level >= 2 && !cursor_.SkipTo(kReqLevel2))
                    return Refuse(kReqErrNoList, 0);
                return kGoOn;
            }
            default:
                return UnitTypeTerm(w);
        }
    }

    uint8_t EffectiveRightClick() const { return UnitTypeRightClickKind[unit_->unitType]; }

    Cursor cursor_;
    const CUnit* unit_;
    uint32_t item_;
    uint8_t player_;
    bool production_;
    int32_t count_ = 0;
    bool missing_ = true;
    bool producerFailed_ = false;
    // Never set back to true: after the first match, later producer terms can no longer mark the
    // unit as the wrong producer.
    bool producerPending_ = true;
    bool allowHallucination_ = false;
};

// The checks every entry point makes of the asking unit.
bool OwnedCompletedWorking(const CUnit* unit, uint8_t player, int32_t& result) {
    // `result` is written only when the answer is false. The order of the tests decides which
    // reason is reported when several apply.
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
    // Clears the reason of an earlier query, since a run that permits does not write
    // RequirementError itself.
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

// A production list's quick form: the clauses the word-by-word run makes,
// in its order, each a straight test. Run by CanMakeUnit alone, which has
// refused hallucinations already (the run's last test).
[[gnu::always_inline]] inline int32_t RunQuick(const QuickList& q, const CUnit* unit, uint8_t player) {
    // The failed producer is only noted here and refused at the end, so a busy unit or a missing
    // building is reported first, as in the word-by-word run.
    const bool producerFailed = unit->unitType != q.producer;
    // Refuses at once only if the player has no finished producer either; this is the first clause
    // coming out with nothing counted and missing_ still true.
    if (producerFailed && Completed(q.producer, player) <= 0)
        return Refused(kReqErrMissing, -1);
    // Both ways of making something need a grounded building and their own
    // order, asked first so that most units need neither call.
    if ((q.tests & kQuickNotMaking) && IsGrounded(unit) &&
        ((unit->secondaryOrderId == kSecondaryBuildAddon && IsTrainingUnit(unit)) ||
         (unit->orderId == kOrderMorphToBuilding && IsBuildingAddon(unit))))
        return Refused(kReqErrBusy, 0);
    if ((q.tests & kQuickGrounded) && !IsGrounded(unit))
        return Refused(kReqErrLifted, 0);
    if ((q.tests & kQuickWorkerNotConstructing) && unit->unitType == kTypeBuilderWorker &&
        unit->orderId == kOrderConstructBuilding)
        return Refused(kReqErrBusy, 0);
    if ((q.tests & kQuickIdleProducer) && !IsIdleProducer(unit))
        return Refused(kReqErrBusy, 0);
    // Added to each count below, so with the cheat on 0 + 1 is not 0 and every finished type
    // passes.
    const int32_t cheat = (CheatFlags & kCheatEveryUnitRequirement) ? 1 : 0;
    for (uint32_t k = 0; k < q.counts; ++k)
        if (Completed(q.finished[k], player) + cheat == 0)
            return Refused(kReqErrMissing, -1);
    if (producerFailed)
        return Refused(kReqErrNotProducer, -1);
    KAVEL_ASSERT(!IsHallucination(unit));
    return 1;
}

// The item's list at `index`, compiled when it could be.
int32_t RunList(RequirementTable table, uint32_t item, uint16_t index, const CUnit* unit, uint8_t player) {
    // Called even when compiled runs are turned off, so the lists are kept current and the switch
    // can be flipped at any time.
    const CompiledLists& compiled = CompiledFor(table, item, index);
    if (!gRunCompiled || compiled.listOf[item] == kNotCompiled)
        return RunRequirementList(index, unit, item, player, table);
    const bool production = table == RequirementTable::Units;
    ListRun<TermCursor> run(TermCursor(compiled.lists[compiled.listOf[item]], compiled.terms.data()), unit,
                            item, player, production);
    return run.Run();
}

int32_t RunItem(RequirementTable table, uint32_t item, const CUnit* unit, uint8_t player) {
    const uint16_t index = IndexOf(table, item);
    // Index 0 must be caught before RunList: as a position it would start reading at word 0 of the
    // table, which belongs to no item.
    if (index == 0)
        return Refused(kReqErrNoList);
    return RunList(table, item, index, unit, player);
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
    // Stores the view only. Marking the whole column afterwards makes the next lookup read the new
    // words, instead of using positions that belonged to the old ones. The returned span allows
    // the caller to put the previous table back.
    gTables[uint32_t(table)] = words;
    uint16_t* column = IndexColumn(table);
    for (uint32_t i = 0; i < kItemsOf[uint32_t(table)]; ++i)
        column[i] = kReqIndexUnbuilt;
    return previous;
}

// Returns the previous setting so that a caller can restore it. Turning it off also keeps
// CanMakeUnitAsked from using the quick forms.
bool SetRequirementListsCompiled(bool compiled) {
    const bool previous = gRunCompiled;
    gRunCompiled = compiled;
    return previous;
}

std::span<const uint16_t> RequirementTableWords(RequirementTable table) {
    KAVEL_ASSERT(table < RequirementTable::Count);
    return Words(table);
}

// Nothing is built here. The next lookup in each table does it, replacing both the positions and
// the compiled lists.
void ResetRequirementIndexes() {
    for (uint32_t t = 0; t < kTableCount; ++t) {
        uint16_t* column = IndexColumn(RequirementTable(t));
        for (uint32_t i = 0; i < kItemsOf[t]; ++i)
            column[i] = kReqIndexUnbuilt;
    }
}

uint16_t RequirementIndex(RequirementTable table, uint32_t item) {
    return IndexOf(table, item);
}

int32_t RunRequirementList(uint32_t position, const CUnit* unit, uint32_t item, uint8_t player,
                           RequirementTable table) {
    // Runs from any position, without consulting the index or the checks on owner and completion.
    // It also does not clear RequirementError, so after a result of 1 the variable may still hold
    // an older reason.
    KAVEL_ASSERT(unit && table < RequirementTable::Count);
    const bool production = table == RequirementTable::Units;
    ListRun<WordCursor> run(WordCursor(Words(table), position, production), unit, item, player, production);
    return run.Run();
}

int32_t CanIssueOrder(const CUnit* unit, uint8_t orderId, uint8_t player) {
    RequirementError = kReqErrNone;
    if (orderId >= kOrderTypeCount)
        return Refused(kReqErrBadOrder);
    // Fetched before the unit is checked, so the table may be built even for an order that is then
    // refused. An absent list is reported only after the unit's own reasons below.
    const uint16_t index = RequirementIndex(RequirementTable::Orders, orderId);
    if (unit->owner != player)
        return Refused(kReqErrNotOwner);
    // The two rally orders are allowed on an unfinished unit; this exception is why the shared
    // EntryChecks is not used here.
    if (!(unit->statusFlags & kUnitCompleted) && orderId != kOrderRallyToUnit &&
        orderId != kOrderRallyToPoint)
        return Refused(kReqErrNotCompleted);
    if (IsUnitDisabled(unit))
        return Refused(kReqErrDisabled);
    // While burrowed, a unit takes only the unburrow order, except for type 103, which goes on to
    // its list.
    if (IsBuried(unit) && orderId != kOrderUnburrow && unit->unitType != kTypeBuriedActor)
        return Refused(kReqErrBuried);
    const uint16_t t = unit->unitType;
    // A type 7 unit that is constructing can only be told to stop; other orders are refused
    // without looking at their lists.
    if (t == kTypeBuilderWorker && unit->orderId == kOrderConstructBuilding && orderId != kOrderStop)
        return Refused(kReqErrMissing);
    if ((t == 1 || t == 16 || t == 99 || t == 100 || t == 104) && unit->orderId == kOrderGuideMissile)
        return Refused(kReqErrMissing);
    if ((t == 63 || t == 68) && unit->orderId == kOrderMergeFinish)
        return Refused(kReqErrMissing);
    if (index == 0)
        return Refused(kReqErrNoList);
    return RunList(RequirementTable::Orders, orderId, index, unit, player);
}

int32_t CanUseTech(const CUnit* unit, uint8_t tech, uint8_t player) {
    int32_t result = 0;
    if (!EntryChecks(tech, kTechTypeCount, kReqErrBadTech, unit, player, result))
        return result;
    // Refused before the list runs, so an allow-hallucination term in a tech use list has no
    // effect through this entry point.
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
    // kCheatAllTechs makes this true for every tech, so with the cheat on no research can be
    // started, although the availability test above lets it through.
    if (TechResearched(player, tech))
        return Refused(kReqErrResearched);
    return RunItem(RequirementTable::TechResearch, tech, unit, player);
}

int32_t CanUpgrade(uint8_t upgrade, uint8_t player, const CUnit* unit) {
    int32_t result = 0;
    if (!EntryChecks(upgrade, kUpgradeTypeCount, kReqErrBadUpgrade, unit, player, result))
        return result;
    // Level 1 of a maximum of 3 passes, 3 of 3 does not. Without the callbacks both sides are 0,
    // and 0 >= 0 refuses every upgrade.
    if (Fact(gFacts.upgradeLevel, player, upgrade) >= Fact(gFacts.upgradeMaxLevel, player, upgrade))
        return Refused(kReqErrMaxLevel);
    if (gFacts.isUpgrading && gFacts.isUpgrading(player, upgrade))
        return Refused(kReqErrAlreadyUnderWay);
    return RunItem(RequirementTable::Upgrades, upgrade, unit, player);
}

namespace {

// CanMakeUnit past the checks of the asking unit, kept apart so that the
// commonest refusals return before any of this is set up.
[[gnu::noinline]] int32_t CanMakeUnitAsked(uint16_t unitType, const CUnit* unit, uint8_t player) {
    if (!UnitTypeAvailable(player, unitType))
        return Refused(kReqErrUnavailable);
    if (QueueSlotIsUnitType(unit, 4))
        return Refused(kReqErrNoRoom);
    if (IsHallucination(unit))
        return Refused(kReqErrHallucination);
    // The commonest lists run straight from here.
    const uint16_t index = IndexOf(RequirementTable::Units, unitType);
    // CompiledFor is called for its side effect: it refreshes the compiled lists, and gQuickLists
    // with them, before `valid` is read. Its listOf has an entry per unit type, so the size test
    // itself passes.
    if (index != 0 && gRunCompiled && CompiledFor(RequirementTable::Units, unitType, index).listOf.size() &&
        gQuickLists[unitType].valid)
        return RunQuick(gQuickLists[unitType], unit, player);
    return RunItem(RequirementTable::Units, unitType, unit, player);
}

} // namespace

int32_t CanMakeUnit(uint16_t unitType, const CUnit* unit, uint8_t player) {
    int32_t result = 0;
    if (!EntryChecks(unitType, kUnitTypeCount, kReqErrBadUnitType, unit, player, result))
        return result;
    return CanMakeUnitAsked(unitType, unit, player);
}

// Reads the producer straight from the words without running the list. RequirementError stays at
// kReqErrNone even when kNoUnitType is returned, so callers must test the returned type.
uint16_t ProducerOfUnitType(uint16_t unitType) {
    RequirementError = kReqErrNone;
    if (unitType >= kUnitTypeCount)
        return kNoUnitType;
    const uint16_t index = RequirementIndex(RequirementTable::Units, unitType);
    const std::span<const uint16_t> words = Words(RequirementTable::Units);
    // Only a list that opens with a producer term gives an answer, and the operand must lie within
    // the table. If the list offers several producers, the first one is returned.
    if (index == 0 || size_t(index) + 1 >= words.size() || words[index] != kReqProducer)
        return kNoUnitType;
    return words[index + 1];
}
