// Mouse selection in a headless match: what a click or a box selects, with
// the modifier keys, and the exact selection commands it queues.
#include "ingame/MousePick.h"

#include "host/HostWindow.h"
#include "ingame/ControlGroups.h"
#include "ingame/Selection.h"
#include "match/TurnBuffer.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <algorithm>
#include <cstring>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kBuilding = 106;
constexpr uint16_t kTank = 5;

class MousePickTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        std::memset(KeyStates, 0, sizeof(KeyStates));
    }
    void TearDown() override {
        std::memset(KeyStates, 0, sizeof(KeyStates));
        SetSelection(nullptr, 0);
    }
    // A match of the placements, the local player 0 looking at the top-left
    // of the map; the game screen's part installed as the match screen does.
    void StartWith(const std::vector<harness::UnitPlacement>& units) {
        Start(OpenGround(units));
        InstallSelection();
        InstallSpriteClickBox();
        ViewX = ViewY = 0;
        ClearQueued();
    }
    static void ClearQueued() {
        TurnBufferLength = 0;
        LastSentSelection.fill(0);
    }
    static Bytes Queued() { return Bytes(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength); }
    static Bytes Command(uint8_t code, const std::vector<uint32_t>& placements) {
        Bytes out = {code, uint8_t(placements.size())};
        for (uint32_t p : placements) {
            const uint16_t id = match->PlacedId(p);
            out.push_back(uint8_t(id));
            out.push_back(uint8_t(id >> 8));
        }
        return out;
    }
    static std::vector<CUnit*> Selected() {
        return {CurrentSelection.begin(), CurrentSelection.begin() + CurrentSelectionCount()};
    }
    static std::vector<CUnit*> Units(const std::vector<uint32_t>& placements) {
        std::vector<CUnit*> out;
        for (uint32_t p : placements)
            out.push_back(Unit(p));
        return out;
    }
    static void Click(uint32_t placement, bool doubleClick = false) {
        SelectAtPoint(SpriteX(*Unit(placement)), SpriteY(*Unit(placement)), doubleClick);
    }
    static void Hold(uint32_t key, bool held) { KeyStates[key] = held ? 1 : 0; }
    static uint16_t Id(uint32_t placement) { return match->PlacedId(placement); }
};

// Three walkers of player 0 in a row, one of player 1 apart, a building
// and a tank of player 0 further down.
const std::vector<harness::UnitPlacement> kField = {
    {kWalker, 0, 200, 200}, {kWalker, 0, 240, 200},   {kWalker, 0, 280, 200},
    {kWalker, 1, 500, 200}, {kBuilding, 0, 200, 330}, {kTank, 0, 420, 340},
};

TEST_F(MousePickTest, ClicksAndBoxesSelectAndSendTheirCommands) {
    struct Case {
        const char* what;
        std::vector<uint32_t> before; // selected first (sent, then forgotten)
        uint32_t key;                 // held during the action (0: none)
        int32_t left, top, right, bottom;
        std::vector<uint32_t> selected;
        // The command queued (0: none) with its units: a whole new selection
        // goes as 0x09 in reverse slot order.
        uint8_t code;
        std::vector<uint32_t> sent;
    };
    const Case kCases[] = {
        {"a box over the walkers selects them", {}, 0, 180, 180, 300, 220, {0, 1, 2}, 0x09, {2, 1, 0}},
        {"a box over an enemy alone selects it", {}, 0, 480, 180, 520, 220, {3}, 0x09, {3}},
        {"own units beat an enemy", {}, 0, 260, 180, 520, 220, {2}, 0x09, {2}},
        {"soldiers beat a building", {}, 0, 150, 190, 300, 400, {0, 1, 2}, 0x09, {2, 1, 0}},
        {"a click selects one unit", {}, 0, 240, 200, 240, 200, {1}, 0x09, {1}},
        {"Shift adds a clicked unit", {0}, host::kVkShift, 280, 200, 280, 200, {0, 2}, 0x0A, {2}},
        {"Shift takes a selected unit out", {0, 1, 2}, host::kVkShift, 240, 200, 240, 200, {0, 2}, 0x0B, {1}},
        {"Shift does not add an enemy", {0}, host::kVkShift, 500, 200, 500, 200, {0}, 0, {}},
        {"Ctrl takes all of the type on the screen",
         {},
         host::kVkControl,
         240,
         200,
         240,
         200,
         {1, 0, 2},
         0x09,
         {2, 0, 1}},
    };
    StartWith(kField);
    for (const Case& c : kCases) {
        std::vector<CUnit*> before = Units(c.before);
        SetSelection(before.data(), uint32_t(before.size()));
        SendCurrentSelection();
        TurnBufferLength = 0;
        Hold(c.key, true);
        if (c.left == c.right && c.top == c.bottom)
            SelectAtPoint(c.left, c.top, false);
        else
            SelectInBox(c.left, c.top, c.right, c.bottom);
        Hold(c.key, false);
        std::vector<CUnit*> got = Selected(), want = Units(c.selected);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(Queued(), c.code ? Command(c.code, c.sent) : Bytes{}) << c.what;
        for (CUnit* unit : Selected())
            EXPECT_TRUE(unit->sprite->spriteFlags & kSpriteSelected) << c.what;
        SetSelection(nullptr, 0);
        ClearQueued();
    }
}

TEST_F(MousePickTest, CirclesFollowTheSelectionAndATurretStandsForItsTank) {
    StartWith(kField);
    CUnit* tank = Unit(5);
    ASSERT_NE(tank->subunit, nullptr);
    CUnit* list[2] = {Unit(0), tank->subunit};
    EXPECT_EQ(SetSelection(list, 2), 2u);
    EXPECT_EQ(list[1], tank) << "the parent is written back";
    EXPECT_EQ(CurrentSelection[1], tank);
    EXPECT_TRUE(tank->sprite->spriteFlags & kSpriteSelected);
    EXPECT_EQ(tank->sprite->selectionIndex, 1);
    EXPECT_TRUE(Unit(0)->sprite->spriteFlags & kSpriteCircleShown);
    SetSelection(nullptr, 0);
    EXPECT_FALSE(Unit(0)->sprite->spriteFlags & (kSpriteSelected | kSpriteCircleShown));
    EXPECT_FALSE(tank->sprite->spriteFlags & kSpriteSelected);
    // Clicking the turret picks the tank.
    EXPECT_EQ(PickUnitAt(SpriteX(*tank->subunit), SpriteY(*tank->subunit)), tank);
}

TEST_F(MousePickTest, ABoxKeepsTwelveAndADoubleClickTakesTheType) {
    std::vector<harness::UnitPlacement> many;
    for (int16_t i = 0; i < 20; ++i)
        many.push_back({kWalker, 0, int16_t(100 + 24 * (i % 10)), int16_t(100 + 40 * (i / 10))});
    StartWith(many);
    SelectInBox(0, 0, 639, 399);
    EXPECT_EQ(CurrentSelectionCount(), 12u);
    // A double click on an unselected unit selects it alone; on a selected one
    // it takes every unit of its type on the screen (up to 12).
    SetSelection(nullptr, 0);
    Click(3, true);
    EXPECT_EQ(Selected(), Units({3}));
    Click(3, true);
    EXPECT_EQ(CurrentSelectionCount(), 12u);
    EXPECT_EQ(CurrentSelection[0], Unit(3)) << "the clicked unit first";
}

TEST_F(MousePickTest, LeadUnitPrefersWorkingUnitsThenRank) {
    StartWith(kField);
    CUnit* a = Unit(0);
    CUnit* b = Unit(1);
    EXPECT_TRUE(IsBetterLeadUnit(a, nullptr));
    EXPECT_FALSE(IsBetterLeadUnit(b, a)) << "equal ranks keep the lead";
    b->rankBonus = 1;
    EXPECT_TRUE(IsBetterLeadUnit(b, a));
    b->disableTimer = 5;
    EXPECT_FALSE(IsBetterLeadUnit(b, a)) << "a disabled unit never replaces a working lead";
    EXPECT_TRUE(IsBetterLeadUnit(a, b)) << "a working unit always replaces a disabled lead";
    b->disableTimer = 0;
    b->rankBonus = 0;
}

// Recall selects at once from the local copy of the groups and sends 0x13;
// units that are dead, another player's or hidden are not recalled.
TEST_F(MousePickTest, RecallSelectsAtOnceAndSendsTheHotkeyCommand) {
    StartWith(kField);
    Send(0, SelectBytes({Id(0), Id(1), Id(2)}));
    Send(0, {0x13, 0, 4});
    ClearQueued();
    RecallControlGroup(4);
    EXPECT_EQ(Selected(), Units({0, 1, 2}));
    EXPECT_EQ(Queued(), (Bytes{0x13, 1, 4}));
    // An empty group recalls nothing and sends nothing.
    ClearQueued();
    RecallControlGroup(5);
    EXPECT_EQ(Queued(), Bytes{});
    EXPECT_EQ(Selected(), Units({0, 1, 2}));
    // Alt on a unit brings back its recent group.
    SetSelection(nullptr, 0);
    Hold(host::kVkMenu, true);
    Click(1);
    Hold(host::kVkMenu, false);
    EXPECT_EQ(Selected(), Units({0, 1, 2}));
}

} // namespace
