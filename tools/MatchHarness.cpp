// The headless match: started through the match start on a written map, commands through the
// stream runner, frames through the heartbeat, and the per-frame state hash.
#include "tools/MatchHarness.h"

#include "ai/AiBanker.h"
#include "ai/AiFrame.h"
#include "ai/AiGuards.h"
#include "ai/AiPools.h"
#include "ai/AiScripts.h"
#include "draw/Drawing.h"
#include "draw/Tileset.h"
#include "host/HostPath.h"
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/MatchSession.h"
#include "match/MatchStart.h"
#include "match/NetSession.h"
#include "match/PlayerSelections.h"
#include "match/ReplayFile.h"
#include "match/SavedGame.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/CBullet.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/FlingyTypes.h"
#include "objects/ImageGraphics.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "pathing/MovementState.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "pathing/Repulse.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "scenario/Creep.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"
#include "scenario/Victory.h"
#include "shell/modeloop.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"
#include "tools/Datakit.h"
#include "tools/DatakitTileset.h"
#include "tools/Fnv1a.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"
#include "tools/ScenarioWriter.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace harness {

namespace {

// The computer players' entries of the match hooks, as the program installs
// them at start-up, or none.
void InstallComputerPlayers(bool install) {
    if (install) {
        InstallAiMatchHooks();
        return;
    }
    MatchHooks hooks = MatchHooksInUse();
    hooks.aiFrame = nullptr;
    hooks.initComputerPlayers = nullptr;
    hooks.installComputerPlayers = nullptr;
    hooks.startComputerPlayers = nullptr;
    SetMatchHooks(hooks);
    TriggerHooks triggers = TriggerHooksInUse();
    triggers.runAiScript = nullptr; // the triggers' scripts are the computer players' too
    SetTriggerHooks(triggers);
    RemoveAiSavedGame();
}

// The computer players' own match-start step, which the seating below wraps.
const char* (*ComputerPlayersInit)(bool loadedGame) = nullptr;

// The computer players' match start with the local player's slot seated as a
// computer too (the slots are set by then, the computer players not yet).
const char* InitWithLocalComputer(bool loadedGame) {
    if (!loadedGame && LocalPlayerId < kPlayerSlotCount && PlayerSlots[LocalPlayerId].type == kSlotHuman)
        PlayerSlots[LocalPlayerId].type = kSlotComputer;
    return ComputerPlayersInit ? ComputerPlayersInit(loadedGame) : nullptr;
}

void SeatLocalComputer(bool seat) {
    MatchHooks hooks = MatchHooksInUse();
    if (!seat || !hooks.initComputerPlayers || hooks.initComputerPlayers == InitWithLocalComputer)
        return;
    ComputerPlayersInit = hooks.initComputerPlayers;
    hooks.initComputerPlayers = InitWithLocalComputer;
    SetMatchHooks(hooks);
}

} // namespace

namespace {

constexpr uint16_t kWalker = 0; // the install's first ground unit type
// The install's first race: its worker, main building and supply building;
// a mineral field, owned by the neutral player.
constexpr uint16_t kWorker = 7;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kSupplyBuilding = 109;
constexpr uint16_t kMineralField = 176;
constexpr uint8_t kNeutral = 11;
constexpr uint16_t kResourcesProperty = 0x10;
constexpr uint32_t kMineralFieldResources = 1500;
constexpr uint32_t kPlayers = 8;

using tools::Fnv1a;

uint32_t NodeIndex(const TORDERNODE* node) {
    return node ? uint32_t(node - OrderNodePool.data()) + 1 : 0;
}

void AddTarget(Fnv1a& h, const TTARGET& target) {
    h.Add(target.x);
    h.Add(target.y);
    h.Add(UnitIndex(target.unit));
}

void AddFlingy(Fnv1a& h, const CUnit& u) {
    h.Add(u.hitPoints);
    h.Add(u.moveTargetX);
    h.Add(u.moveTargetY);
    h.Add(UnitIndex(u.moveTargetUnit));
    h.Add(u.nextWaypointX);
    h.Add(u.nextWaypointY);
    h.Add(u.nextTargetWaypointX);
    h.Add(u.nextTargetWaypointY);
    h.Add(u.movementFlags);
    h.Add(u.facing);
    h.Add(u.turnRate);
    h.Add(u.movementDirection);
    h.Add(u.flingyType);
    h.Add(u.movementControl);
    h.Add(u.x);
    h.Add(u.y);
    h.Add(u.exactX);
    h.Add(u.exactY);
    h.Add(u.topSpeed);
    h.Add(u.speed);
    h.Add(u.currentSpeed);
    h.Add(u.velocityX);
    h.Add(u.velocityY);
    h.Add(u.acceleration);
    h.Add(u.velocityDirection);
    h.Add(u.desiredDirection);
}

void AddPath(Fnv1a& h, const TPATH& p) {
    h.Add(p.originX);
    h.Add(p.originY);
    h.Add(p.waypointX);
    h.Add(p.waypointY);
    h.Add(p.destinationX);
    h.Add(p.destinationY);
    h.Add(p.createdFrame);
    h.Add(p.blockerId);
    h.Add(p.savedSpeed);
    h.Add(p.moveFlags);
    h.Add(p.recheckDelay);
    h.Add(p.savedDirection);
    h.Add(p.routeLength);
    h.Add(p.regionCount);
    h.Add(p.regionIndex);
    h.Add(p.waypointCount);
    h.Add(p.waypointIndex);
    for (uint8_t b : p.data)
        h.Add(b);
}

// Energy, the cloak list links and the status effects.
void AddAbilityState(Fnv1a& h, const CUnit& u) {
    h.Add(u.energy);
    h.Add(u.cloakHold);
    h.Add(UnitIndex(u.cloakPrev));
    h.Add(UnitIndex(u.cloakNext));
    for (const uint32_t v :
         {uint32_t(u.absorbAmount), uint32_t(u.absorbTimer), uint32_t(u.speedBoostTimer),
          uint32_t(u.slowTimer), uint32_t(u.disableTimer), uint32_t(u.effectTimer), uint32_t(u.freezeTimer),
          uint32_t(u.effectTimer2), uint32_t(u.effectTimer3), uint32_t(u.effectPlayer),
          uint32_t(u.playerMarks), uint32_t(u.markerBits), uint32_t(u.disableTimer2), uint32_t(u.sporeCount)})
        h.Add(v);
    h.Add(UnitIndex(u.effectSource));
    for (const uint8_t t : u.sporeTimers)
        h.Add(t);
}

// The images whose update routine is simulation state: the cloak
// transitions (functions 2, 4 and their detected forms 5, 7) and the warp
// fade keep their level and delay in drawParam. How the local view draws a
// cloaked unit (detected or not, a burrowed one plainly) is the display's,
// so the detected forms hash as their plain ones and the still cloaked
// functions not at all.
void AddCloakImages(Fnv1a& h, const CSprite& sprite) {
    for (const CImage* image = sprite.firstImage; image; image = image->next) {
        const uint8_t f = image->drawFunction;
        if (f == 2 || f == 4 || f == 5 || f == 7 || f == kDrawWarpFade) {
            h.Add(image->imageType);
            h.Add(uint8_t(f == 5 || f == 7 ? f - 3 : f));
            h.Add(uint32_t(image->drawParam & 0xFFFF));
        }
    }
}

// The train queue, a hangar's and its children's list links and counts,
// a building's add-on and a silo's missile (unit records by pool index).
void AddCarriedLinks(Fnv1a& h, const CUnit& u) {
    for (const uint16_t type : u.trainQueue)
        h.Add(type);
    h.Add(u.trainQueueSlot);
    h.Add(UnitIndex(u.buildUnit));
    const auto word = [&u](uint32_t n) { return static_cast<const CUnit*>(u.typeData.Pointer(n)); };
    if (IsHangarUnit(&u) || IsHangarChild(&u)) {
        for (const uint32_t n : {1u, 2u, 3u})
            h.Add(UnitIndex(word(n)));
        for (const uint32_t b : {9u, 10u, 13u})
            h.Add(u.typeData.Byte(b));
        h.Add(u.lifeTimer);
    } else if (u.unitType == 106) {
        h.Add(UnitIndex(word(1)));
    } else if (u.unitType == 108) {
        h.Add(UnitIndex(word(5)));
        h.Add(UnitIndex(word(6)));
    }
}

void AddUnit(Fnv1a& h, const CUnit& u) {
    AddFlingy(h, u);
    h.Add(u.owner);
    h.Add(u.orderId);
    h.Add(u.orderState);
    h.Add(u.orderSignal);
    h.Add(u.orderUnitType);
    h.Add(u.mainTimer);
    h.Add(u.groundCooldown);
    h.Add(u.airCooldown);
    h.Add(u.spellCooldown);
    AddTarget(h, u.orderTarget);
    h.Add(u.shields);
    h.Add(u.unitType);
    h.Add(UnitIndex(u.subunit));
    h.Add(UnitIndex(u.provokerUnit));
    h.Add(UnitIndex(u.linkedUnit));
    h.Add(u.queuedOrderCount);
    h.Add(u.orderTickTimer);
    h.Add(u.detectionTimer);
    h.Add(u.orderFlags);
    h.Add(u.movementState);
    h.Add(u.generation);
    h.Add(u.secondaryOrderId);
    h.Add(u.secondaryOrderState);
    h.Add(u.statusFlags);
    h.Add(u.moveRetryTimer);
    h.Add(u.visibilityMask);
    h.Add(u.blockedTimer);
    h.Add(u.pathingFlags);
    h.Add(u.pathByte);
    for (int16_t bound : u.contourBounds)
        h.Add(bound);
    for (uint8_t r : u.repulse)
        h.Add(r);
    h.Add(u.rallyX);
    h.Add(u.rallyY);
    h.Add(UnitIndex(u.rallyUnit));
    h.Add(u.path != nullptr);
    if (u.path)
        AddPath(h, *u.path);
    if (u.sprite) {
        h.Add(u.sprite->x);
        h.Add(u.sprite->y);
        h.Add(u.sprite->visibility);
        h.Add(u.sprite->spriteFlags);
        AddCloakImages(h, *u.sprite);
    }
    AddAbilityState(h, u);
    AddCarriedLinks(h, u);
    // The queue, head to tail, as node indices and their contents.
    for (const TORDERNODE* node = u.orderQueueHead; node; node = node->next) {
        h.Add(NodeIndex(node));
        h.Add(node->orderId);
        h.Add(node->unitType);
        AddTarget(h, node->target);
    }
    h.Add(NodeIndex(u.orderQueueTail));
}

void AddList(Fnv1a& h, UnitList list) {
    for (const CUnit* u = list.head; u; u = u->Next())
        h.Add(UnitIndex(u));
    h.Add(uint32_t(0));
}

ScriptedCommand Select(uint32_t frame, uint8_t player, std::vector<uint32_t> units) {
    ScriptedCommand c;
    c.frame = frame;
    c.player = player;
    c.kind = CommandKind::Select;
    c.units = std::move(units);
    return c;
}

ScriptedCommand RightClick(uint32_t frame, uint8_t player, int16_t x, int16_t y, bool queued = false,
                           int32_t target = -1) {
    ScriptedCommand c;
    c.frame = frame;
    c.player = player;
    c.kind = CommandKind::RightClick;
    c.x = x;
    c.y = y;
    c.queued = queued;
    c.target = target;
    return c;
}

ScriptedCommand Raw(uint32_t frame, uint8_t player, std::vector<uint8_t> bytes) {
    ScriptedCommand c;
    c.frame = frame;
    c.player = player;
    c.kind = CommandKind::Raw;
    c.bytes = std::move(bytes);
    return c;
}

ScriptedCommand Plain(uint32_t frame, uint8_t player, CommandKind kind) {
    ScriptedCommand c;
    c.frame = frame;
    c.player = player;
    c.kind = kind;
    return c;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

// A row of `count` units of a player from (x, y), 40 pixels apart.
void AddRow(Scenario& s, uint8_t player, uint32_t count, int16_t x, int16_t y) {
    for (uint32_t i = 0; i < count; ++i)
        s.units.push_back({kWalker, player, int16_t(x + 40 * int32_t(i)), y});
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        std::fclose(f);
    if (!written)
        error = "cannot write " + path;
    return written;
}

bool WalkableTile(const std::vector<std::string>& picture, int32_t x, int32_t y) {
    const uint32_t row = uint32_t(y / 32), column = uint32_t(x / 32);
    // Keep clear of the loader's bottom rows.
    if (row + 3 >= picture.size() || column >= picture[row].size())
        return false;
    return picture[row][column] == '.';
}

} // namespace

Scenario DefaultScenario() {
    Scenario s;
    s.name = "default";
    s.seed = 0x4B4F;
    s.picture = FilledPicture(64, 64, '.');
    for (uint32_t row = 20; row < 44; ++row)
        s.picture[row][30] = s.picture[row][31] = '#'; // a wall to walk around
    AddRow(s, 0, 6, 200, 300);                         // 0..5: moved across the wall
    AddRow(s, 0, 4, 200, 500);                         // 6..9: moved, then stopped
    AddRow(s, 0, 4, 200, 700);                         // 10..13: held, then moved with a queued point
    AddRow(s, 1, 4, 1600, 400);                        // 14..17: player 1, moved
    AddRow(s, 1, 2, 1600, 900);                        // 18..19: player 1, held
    s.commands = {
        Select(2, 0, Range(0, 6)),
        RightClick(2, 0, 1700, 1000),
        Select(3, 0, Range(6, 4)),
        RightClick(3, 0, 1400, 500),
        Select(4, 1, Range(14, 4)),
        RightClick(4, 1, 300, 1200),
        Select(5, 0, Range(10, 4)),
        Plain(5, 0, CommandKind::Hold),
        Select(6, 1, Range(18, 2)),
        Plain(6, 1, CommandKind::Hold),
        // Player 1 tries to order player 0's units: only the first is selected
        // (another player's unit alone), and the right-click gives it nothing.
        Select(8, 1, Range(6, 4)),
        RightClick(8, 1, 100, 100),
        Select(40, 0, Range(6, 4)),
        Plain(40, 0, CommandKind::Stop),
        Select(120, 0, Range(10, 4)),
        RightClick(120, 0, 600, 1600),
        RightClick(120, 0, 1200, 1600, true),
        // Out of the map: nothing happens.
        RightClick(130, 0, -5, 300),
        RightClick(130, 0, 300, 4000),
        Select(200, 0, Range(0, 6)),
        RightClick(200, 0, 300, 300),
        Plain(260, 0, CommandKind::Stop),
    };
    return s;
}

Scenario LargeScenario() {
    Scenario s;
    s.name = "large";
    s.seed = 0x1700;
    constexpr uint32_t kSide = 256;
    s.picture = VariedMapPicture(kSide, kSide, 11);
    // Units on walkable tiles, 48 pixels apart, row by row; players in bands.
    for (int32_t y = 48; y < int32_t(kSide * 32) - 128 && s.units.size() < kUnitPoolSize; y += 48) {
        for (int32_t x = 48; x < int32_t(kSide * 32) - 48 && s.units.size() < kUnitPoolSize; x += 48) {
            if (!WalkableTile(s.picture, x, y))
                continue;
            const uint8_t player = uint8_t(s.units.size() * kPlayers / kUnitPoolSize);
            s.units.push_back({kWalker, player, int16_t(x), int16_t(y)});
        }
    }
    // Groups of 12 of the same player: every other group holds, the others
    // walk to a point of their own.
    uint32_t lcg = 7;
    const auto next = [&lcg] {
        lcg = lcg * 1103515245u + 12345u;
        return (lcg >> 16) & 0x7FFF;
    };
    uint32_t group = 0;
    for (uint32_t first = 0; first < s.units.size(); ++group) {
        const uint8_t player = s.units[first].player;
        uint32_t count = 0;
        while (count < kMaxCommandUnits && first + count < s.units.size() &&
               s.units[first + count].player == player)
            ++count;
        const uint32_t frame = 1 + group % 4;
        s.commands.push_back(Select(frame, player, Range(first, count)));
        if (group % 2 == 0) {
            s.commands.push_back(Plain(frame, player, CommandKind::Hold));
        } else {
            int32_t x = 0, y = 0;
            do {
                x = int32_t(next() % (kSide * 32 - 96)) + 48;
                y = int32_t(next() % (kSide * 32 - 160)) + 48;
            } while (!WalkableTile(s.picture, x, y));
            s.commands.push_back(RightClick(frame, player, int16_t(x), int16_t(y)));
        }
        first += count;
    }
    return s;
}

Scenario CreepScenario() {
    Scenario s;
    s.name = "creep";
    s.seed = 0xC4EE;
    s.picture = FilledPicture(64, 64, '.');
    for (uint32_t row = 8; row < 30; ++row) {
        for (uint32_t column = 8; column < 34; ++column)
            s.picture[row][column] = 'h'; // the plateau the creep covers
    }
    s.creep = {true, 660, 600, 10, 130, 2, 140};
    AddRow(s, 0, 4, 400, 560);  // 0..3: player 0, across the plateau and back
    AddRow(s, 0, 2, 620, 640);  // 4, 5: player 0, standing on the plateau
    AddRow(s, 1, 3, 1700, 300); // 6..8: player 1, far off
    AddRow(s, 3, 3, 300, 1800); // 9..11: player 3, far off
    s.commands = {
        Select(4, 0, Range(0, 4)),    RightClick(4, 0, 1000, 600),  Select(6, 1, Range(6, 3)),
        RightClick(6, 1, 1700, 1200), Select(8, 3, Range(9, 3)),    RightClick(8, 3, 1200, 1800),
        Select(200, 0, Range(0, 4)),  RightClick(200, 0, 400, 560), RightClick(420, 0, 900, 700, true),
    };
    return s;
}

namespace {

// Player 0's base in the north-west: a main building, a row of workers below
// it and four mineral fields above it, in that order of placements.
void AddHomeBase(Scenario& s, int16_t workers) {
    s.units.push_back({kMainBuilding, 0, 416, 432});
    for (int16_t i = 0; i < workers; ++i)
        s.units.push_back({kWorker, 0, int16_t(336 + 40 * i), 540});
    for (int16_t i = 0; i < 4; ++i)
        s.units.push_back({kMineralField, kNeutral, int16_t(320 + 64 * i), 240});
}

} // namespace

Scenario EconomyScenario() {
    Scenario s;
    s.name = "economy";
    s.seed = 0xEC0;
    s.picture = FilledPicture(64, 64, '.');
    // Player 0's base: a main building (placement 0), five workers (1..5)
    // and a row of mineral fields (6..9) above it; player 1 has a base of
    // its own on the far side (10..13).
    AddHomeBase(s, 5);
    s.units.push_back({kMainBuilding, 1, 1600, 1500});
    s.units.push_back({kWorker, 1, 1560, 1620});
    s.units.push_back({kWorker, 1, 1620, 1620});
    s.units.push_back({kMineralField, kNeutral, 1600, 1300});
    s.commands = {
        Select(2, 0, Range(1, 5)),
        RightClick(2, 0, 320, 240, false, 6),
        Select(3, 1, Range(11, 2)),
        RightClick(3, 1, 1600, 1300, false, 13),
        // Player 1 tries to train at player 0's building: nothing.
        Select(5, 1, {0}),
        Raw(5, 1, {kCmdTrain, uint8_t(kWorker), 0}),
        // Training as soon as 50 minerals are in; a second order is refused
        // for want of minerals, a third slot is cancelled.
        Select(900, 0, {0}),
        Raw(900, 0, {kCmdTrain, uint8_t(kWorker), 0}),
        Raw(900, 0, {kCmdTrain, uint8_t(kWorker), 0}),
        Raw(901, 0, {kCmdCancelTrain, 254, 0}),
        Raw(902, 0, {kCmdTrain, 200, 0}),
        // A worker builds a supply building south of the base.
        Select(1500, 0, {5}),
        Raw(1500, 0, {kCmdPlaceBuilding, 30, 12, 0, 20, 0, uint8_t(kSupplyBuilding), 0}),
    };
    return s;
}

Scenario BattleScenario() {
    Scenario s;
    s.name = "battle";
    s.seed = 0xBA77;
    s.picture = FilledPicture(64, 64, '.');
    // Two groups of ten in two rows, facing each other within sight: they
    // find each other, close in, shoot and die.
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t i = 0; i < 5; ++i) {
            const int16_t y = int16_t(800 + 40 * i);
            s.units.push_back({kWalker, 0, int16_t(900 + 40 * row), y});
            s.units.push_back({kWalker, 1, int16_t(1040 + 40 * row), y});
        }
    }
    return s;
}

Scenario ComputerScenario() {
    Scenario s;
    s.name = "computer";
    s.seed = 0xA1;
    s.picture = FilledPicture(64, 64, '.');
    s.computerPlayers = true;
    AddRow(s, 0, 4, 300, 300);   // 0..3: player 0
    AddRow(s, 1, 4, 1500, 1500); // 4..7: the computer player
    s.commands = {Select(10, 0, Range(0, 4)), RightClick(10, 0, 1200, 900)};
    return s;
}

namespace {

// The main buildings, workers and gas vents of races 0, 1 and 2.
constexpr uint16_t kRaceHall[3] = {131, 106, 154};
constexpr uint16_t kRaceWorker[3] = {41, 7, 64};
constexpr uint16_t kGasVent = 188;
constexpr uint32_t kTownCorners = 3;
constexpr std::array<std::pair<int16_t, int16_t>, kTownCorners> kTownPlaces = {
    {{2560, 2560}, {2560, 480}, {480, 2560}}};

// The vent's middle for a base at (x, y): to its side, with the vent's box
// (four tiles by three) on whole tiles as the gas building raised on it
// needs.
int16_t VentX(int32_t x) {
    return int16_t(x + 256);
}
int16_t VentY(int32_t y) {
    return int16_t(y - 16);
}

// Mineral fields above a start location and a gas vent at its side, as a
// melee map lays out a base.
void AddBaseResources(Scenario& s, int16_t x, int16_t y) {
    for (int16_t i = 0; i < 8; ++i)
        s.units.push_back({kMineralField, kNeutral, int16_t(x - 224 + 64 * i), int16_t(y - 224)});
    s.units.push_back({kGasVent, kNeutral, VentX(x), VentY(y), 5000});
}

// A base for a computer player: its hall, four workers below it, eight
// mineral fields above it and a gas vent at its side.
void AddComputerBase(Scenario& s, uint8_t player, uint8_t race, int16_t x, int16_t y) {
    s.units.push_back({kRaceHall[race], player, x, y});
    for (int16_t i = 0; i < 4; ++i)
        s.units.push_back({kRaceWorker[race], player, int16_t(x - 60 + 40 * i), int16_t(y + 110)});
    AddBaseResources(s, x, y);
}

} // namespace

Scenario ComputerTownsScenario(uint32_t computers) {
    computers = std::clamp<uint32_t>(computers, 1, kTownCorners);
    Scenario s;
    s.name = "computer-towns";
    s.seed = 0x70E5;
    s.picture = FilledPicture(96, 96, '.');
    s.computerPlayers = true;
    s.units.push_back({kWorker, 0, 200, 200});
    s.races = {1};
    s.startLocations = {{200, 200}};
    for (uint8_t p = 1; p <= computers; ++p) {
        const uint8_t race = uint8_t(p == 1 ? 1 : p == 2 ? 2 : 0);
        s.races.push_back(race);
        s.startLocations.push_back(kTownPlaces[p - 1]);
        AddComputerBase(s, p, race, kTownPlaces[p - 1].first, kTownPlaces[p - 1].second);
    }
    return s;
}

namespace {

constexpr uint32_t kLargeSide = 256;
constexpr int32_t kTile = 32;

// Clears the tiles within `half` tiles of the point to open ground.
void ClearGround(std::vector<std::string>& picture, int32_t x, int32_t y, int32_t half) {
    const int32_t column = x / kTile, row = y / kTile;
    for (int32_t r = std::max(row - half, 0); r <= row + half && r < int32_t(picture.size()); ++r)
        for (int32_t c = std::max(column - half, 0); c <= column + half && c < int32_t(picture[r].size());
             ++c)
            picture[r][c] = '.';
}

bool NearAnyBase(const std::vector<std::pair<int16_t, int16_t>>& bases, int32_t x, int32_t y) {
    for (const auto& [bx, by] : bases)
        if (std::abs(bx - x) < 1024 && std::abs(by - y) < 1024)
            return true;
    return false;
}

// A cluster of six mineral fields in a row, and a gas vent beside every
// other one.
void AddExpansion(Scenario& s, int32_t x, int32_t y, bool gas) {
    ClearGround(s.picture, x, y, 7);
    for (int16_t i = 0; i < 6; ++i)
        s.units.push_back({kMineralField, kNeutral, int16_t(x - 160 + 64 * i), int16_t(y - 96)});
    if (gas)
        s.units.push_back({kGasVent, kNeutral, int16_t(x + 160), int16_t(y + 48), 5000});
}

} // namespace

Scenario ComputerMeleeScenario() {
    return ComputerMeleeScenario("computer-melee", {1, 2});
}

Scenario KrilMeleeScenario() {
    return ComputerMeleeScenario("computer-melee-kril", {0, 1});
}

Scenario ComputerMeleeScenario(const std::string& name, std::array<uint8_t, 2> races) {
    Scenario s;
    s.name = name;
    s.seed = 0x3E1E;
    s.picture = FilledPicture(96, 96, '.');
    s.computerPlayers = true;
    s.allComputers = true;
    s.gameTemplate = "Melee(1)";
    s.races = {races[0], races[1]};
    s.startLocations = {{480, 480}, {2560, 2560}};
    for (const auto& [x, y] : s.startLocations)
        AddBaseResources(s, x, y);
    // Two free bases in the other corners, for the players to expand to.
    AddBaseResources(s, 2560, 480);
    AddBaseResources(s, 480, 2560);
    return s;
}

Scenario LargeComputerScenario() {
    Scenario s;
    s.name = "large-computer";
    s.seed = 0xB16B;
    s.picture = VariedMapPicture(kLargeSide, kLargeSide, 23);
    s.computerPlayers = true;
    for (uint8_t p = 0; p < kPlayers; ++p) {
        const int16_t x = int16_t(1024 + 2048 * (p % 4)), y = int16_t(p < 4 ? 1280 : 6656);
        const uint8_t race = uint8_t(p % 3);
        ClearGround(s.picture, x, y, 12);
        s.races.push_back(race);
        s.startLocations.push_back({x, y});
        AddComputerBase(s, p, race, x, y);
    }
    uint32_t n = 0;
    for (int32_t y = 640; y < int32_t(kLargeSide) * kTile - 640; y += 896)
        for (int32_t x = 512; x < int32_t(kLargeSide) * kTile - 256; x += 1024)
            if (!NearAnyBase(s.startLocations, x, y))
                AddExpansion(s, x, y, n++ % 2 == 0);
    return s;
}

// A targeted order (0x15) at a point for the selection.
ScriptedCommand TargetedOrder(uint32_t frame, uint8_t player, int16_t x, int16_t y, uint8_t order) {
    return Raw(frame, player,
               {kCmdTargetedOrder, uint8_t(x), uint8_t(uint16_t(x) >> 8), uint8_t(y),
                uint8_t(uint16_t(y) >> 8), 0, 0, uint8_t(kNoUnitType), uint8_t(kNoUnitType >> 8), order, 0});
}

Scenario SkirmishScenario() {
    Scenario s;
    s.name = "skirmish";
    s.seed = 0x5C1A;
    s.picture = FilledPicture(64, 64, '.');
    // Player 0 (placements 0..13): a main building, four workers, four
    // mineral fields and five fighters. Player 1 (14..19): a main building,
    // two workers, a mineral field and two fighters, far to the south-east.
    AddHomeBase(s, 4);
    for (int16_t i = 0; i < 5; ++i)
        s.units.push_back({kWalker, 0, int16_t(600 + 40 * i), 620});
    s.units.push_back({kMainBuilding, 1, 1500, 1500});
    s.units.push_back({kWorker, 1, 1460, 1620});
    s.units.push_back({kWorker, 1, 1520, 1620});
    s.units.push_back({kMineralField, kNeutral, 1500, 1300});
    s.units.push_back({kWalker, 1, 1400, 1400});
    s.units.push_back({kWalker, 1, 1440, 1400});
    s.commands = {
        // Both sides' workers gather.
        Select(2, 0, Range(1, 4)),
        RightClick(2, 0, 320, 240, false, 5),
        Select(3, 1, Range(15, 2)),
        RightClick(3, 1, 1500, 1300, false, 17),
        // Player 0 builds a supply building and, once minerals are in, trains
        // a worker at the main building.
        Select(400, 0, {4}),
        Raw(400, 0, {kCmdPlaceBuilding, 30, 12, 0, 20, 0, uint8_t(kSupplyBuilding), 0}),
        Select(900, 0, {0}),
        Raw(900, 0, {kCmdTrain, uint8_t(kWorker), 0}),
        // Player 0's fighters march on player 1's base and fight on the way.
        Select(1000, 0, Range(9, 5)),
        TargetedOrder(1000, 0, 1480, 1480, kOrderAttackMove),
        // Once there, they attack the main building itself.
        Select(1600, 0, Range(9, 5)),
        RightClick(1600, 0, 1500, 1500, false, 14),
    };
    // The match ends as a melee does: by its victory triggers.
    s.triggers = tools::MeleeVictoryRules();
    return s;
}

// Cloaking, detection and burrowing: the first race's flyers cloak and pay
// for it, the second race's fighters burrow, detectors of the other players
// stand by, and later the flyers decloak and the fighters come up.
Scenario AbilitiesScenario() {
    constexpr uint16_t kCloaker = 8;
    constexpr uint16_t kBurrower = 37;
    constexpr uint16_t kKrilDetector = 43;
    constexpr uint16_t kElthariDetector = 60;
    Scenario s;
    s.name = "abilities";
    s.seed = 0xAB1;
    s.picture = FilledPicture(64, 64, '.');
    for (int16_t i = 0; i < 4; ++i) {
        s.units.push_back({kCloaker, 0, int16_t(600 + 40 * i), 600});  // places 0, 2, 4, 6
        s.units.push_back({kBurrower, 1, int16_t(600 + 40 * i), 900}); // places 1, 3, 5, 7
    }
    s.units.push_back({kKrilDetector, 1, 700, 700});     // place 8
    s.units.push_back({kElthariDetector, 2, 800, 1000}); // place 9
    s.commands = {Select(8, 0, {0, 2, 4, 6}),   Raw(9, 0, {0x21, 0}),         Select(8, 1, {1, 3, 5, 7}),
                  Raw(9, 1, {0x2C, 0}),         Select(300, 0, {0, 2, 4, 6}), Raw(301, 0, {0x22, 0}),
                  Select(300, 1, {1, 3, 5, 7}), Raw(301, 1, {0x2D, 0})};
    return s;
}

namespace {

// A targeted order at a unit placement (its point the unit's place).
ScriptedCommand OrderAtUnit(uint32_t frame, uint8_t player, const Scenario& s, uint32_t target,
                            uint8_t order) {
    ScriptedCommand c;
    c.frame = frame;
    c.player = player;
    c.kind = CommandKind::TargetedOrder;
    c.x = s.units[target].x;
    c.y = s.units[target].y;
    c.target = int32_t(target);
    c.order = order;
    return c;
}

} // namespace

// Each race's caster casts its spell through the command stream: the
// first race's agent locks the second race's brood mother down, the brood
// mother (before the lock lands) slows the ground under the third race's
// seer, and later the seer freezes the ground under the agent. The agent
// then tries again with too little energy and its order ends.
Scenario SpellsScenario() {
    constexpr uint16_t kAgent = 1, kBroodMother = 45, kSeer = 67;
    constexpr uint8_t kLock = 115, kSlow = 146, kFreeze = 147;
    Scenario s;
    s.name = "spells";
    s.seed = 0x5BE1;
    s.picture = FilledPicture(64, 64, '.');
    s.units = {{kAgent, 0, 600, 600}, {kBroodMother, 1, 800, 600}, {kSeer, 2, 700, 800}};
    s.commands = {Select(4, 1, {1}),   OrderAtUnit(5, 1, s, 2, kSlow),
                  Select(20, 0, {0}),  OrderAtUnit(21, 0, s, 1, kLock),
                  Select(150, 0, {0}), OrderAtUnit(151, 0, s, 1, kLock),
                  Select(200, 2, {2}), OrderAtUnit(201, 2, s, 0, kFreeze)};
    return s;
}

// The area effects of spells and weapons: the second race's blighter
// drains a group of the first race's troopers (and they answer it), the
// third race's flyer lays a field under a skirmish of troopers, which stops
// their shots, and the second race's flyers leave acid on a wing of the
// first race's gunships they fight.
Scenario AreasScenario() {
    constexpr uint16_t kBlighter = 46, kTrooper = 0, kSkyshard = 60, kSwarmer = 43, kGunship = 8;
    constexpr uint8_t kDrain = 144, kField = 181, kAttack = 10;
    Scenario s;
    s.name = "areas";
    s.seed = 0xA4EA;
    s.picture = FilledPicture(64, 64, '.');
    s.units = {{kBlighter, 1, 600, 600}, // 0
               {kTrooper, 0, 860, 600},  // 1..3: the drained group
               {kTrooper, 0, 880, 620},  {kTrooper, 0, 860, 640},  {kSkyshard, 2, 1400, 480}, // 4
               {kTrooper, 0, 1500, 600}, // 5..8: the skirmish under the field
               {kTrooper, 0, 1500, 640}, {kTrooper, 1, 1560, 600}, {kTrooper, 1, 1560, 640},
               {kSwarmer, 1, 400, 1400},                           // 9, 10: acid shots
               {kSwarmer, 1, 440, 1400}, {kGunship, 0, 500, 1400}, // 11..13: the wing, in reach
               {kGunship, 0, 520, 1420}, {kGunship, 0, 540, 1400}};
    s.commands = {Select(4, 1, {0}),     OrderAtUnit(5, 1, s, 2, kDrain),
                  Select(6, 2, {4}),     TargetedOrder(7, 2, 1530, 620, kField),
                  Select(8, 1, {9, 10}), OrderAtUnit(9, 1, s, 12, kAttack)};
    return s;
}

Scenario ModesScenario() {
    constexpr uint16_t kTank = 5;
    constexpr uint16_t kTrooper = 0;
    constexpr uint16_t kMedic = 34;
    Scenario s;
    s.name = "modes";
    s.seed = 0x5E6E;
    s.picture = FilledPicture(64, 64, '.');
    s.units = {{kTank, 0, 600, 600},
               {kTank, 0, 600, 680}, // places 0, 1
               {kTrooper, 1, 880, 640},
               {kTrooper, 1, 900, 660}, // 2, 3: past the first mode's reach
               // 4 to 8: a skirmish out of the tanks' reach, with the medic behind
               {kMedic, 0, 1360, 1000},
               {kTrooper, 0, 1400, 1000},
               {kTrooper, 0, 1400, 1040},
               {kTrooper, 1, 1500, 1000},
               {kTrooper, 1, 1500, 1040}};
    s.commands = {Select(10, 0, {0, 1}),  Raw(11, 0, {0x26, 0}),
                  Select(12, 1, {7, 8}),  RightClick(12, 1, 1400, 1000, false, 5),
                  Select(450, 0, {0, 1}), Raw(451, 0, {0x25, 0})};
    return s;
}

Scenario MorphsScenario() {
    constexpr uint16_t kHive = 131, kGrownHive = 132, kLarva = 35, kDrone = 41, kHunter = 37;
    constexpr uint16_t kSeer = 67, kBlade = 61;
    constexpr uint8_t kBeginBuild = 25, kMergeSeers = 0x2A, kMergeBlades = 0x5A;
    Scenario s;
    s.name = "morphs";
    s.seed = 0x3042;
    s.picture = FilledPicture(64, 64, '.');
    s.units = {{kHive, 0, 416, 432},
               {kLarva, 0, 380, 500},
               {kLarva, 0, 450, 500},
               {kDrone, 0, 700, 600},
               {kHive, 1, 1400, 1400},
               {kLarva, 0, 416, 510},
               {kDrone, 1, 1200, 1250},
               // 7 to 10: two seers and two blades that merge
               {kSeer, 0, 1700, 300},
               {kSeer, 0, 1780, 340},
               {kBlade, 1, 1700, 1800},
               {kBlade, 1, 1760, 1800}};
    s.resources = {{2000, 1000}, {2000, 1000}};
    const auto word = [](uint8_t code, uint16_t value) {
        return std::vector<uint8_t>{code, uint8_t(value), uint8_t(value >> 8)};
    };
    const auto build = [](uint16_t type, uint8_t tileX, uint8_t tileY) {
        return std::vector<uint8_t>{kCmdPlaceBuilding, kBeginBuild, tileX, 0, tileY, 0, uint8_t(type), 0};
    };
    s.commands = {// Player 0: two larvae become hunters and one a drone, the hive
                  // grows, and a drone becomes a hive once it has seen its site.
                  Select(5, 0, {1, 2}), Raw(5, 0, word(0x23, kHunter)), Select(6, 0, {5}),
                  Raw(6, 0, word(0x23, kDrone)), Select(8, 0, {0}), Raw(8, 0, word(0x35, kGrownHive)),
                  Select(110, 0, {3}), Raw(110, 0, build(kHive, 22, 19)),
                  // Player 1: the hive's growth and the drone's new hive are
                  // cancelled on the way.
                  Select(9, 1, {4}), Raw(9, 1, word(0x35, kGrownHive)), Select(12, 1, {6}),
                  Raw(12, 1, build(kHive, 36, 38)), Select(300, 1, {4}), Raw(300, 1, {0x18}),
                  Select(420, 1, {6}), Raw(420, 1, {0x18}),
                  // Player 0's seers and player 1's blades merge into giants.
                  Select(20, 0, {7, 8}), Raw(20, 0, {kMergeSeers}), Select(22, 1, {9, 10}),
                  Raw(22, 1, {kMergeBlades})};
    return s;
}

Scenario HangarsScenario() {
    constexpr uint16_t kMothership = 72, kMainBuilding = 106, kSilo = 108, kCrawler = 83;
    constexpr uint8_t kBuildChild = 0x27, kLiftOff = 0x2F, kPlace = 0x0C, kLand = 71, kPlaceAddon = 36;
    Scenario s;
    s.name = "hangars";
    s.seed = 0x4A26;
    s.picture = FilledPicture(64, 64, '.');
    s.resources = {{1000, 1000}, {1000, 1000}};
    s.units = {{kMothership, 0, 600, 600}, // place 0
               {kWalker, 1, 1100, 560},
               {kWalker, 1, 1100, 600},
               {kWalker, 1, 1100, 640},                        // 1 to 3
               {kMainBuilding, 0, 30 * 32 + 64, 40 * 32 + 48}, // 4: tile (30, 40)
               {kCrawler, 0, 400, 1700},                       // 5
               {kWalker, 1, 1000, 1700},
               {kWalker, 1, 1000, 1740}}; // 6, 7
    // The building lands four tiles east (tile 34, 40) and puts its silo at
    // its add-on spot, four tiles right and one down of its corner.
    const auto place = [](uint8_t order, uint16_t x, uint16_t y, uint16_t type) {
        return std::vector<uint8_t>{kPlace,     order,           uint8_t(x),    uint8_t(x >> 8),
                                    uint8_t(y), uint8_t(y >> 8), uint8_t(type), uint8_t(type >> 8)};
    };
    const uint16_t bx = 30 * 32 + 64, by = 40 * 32 + 48;
    s.commands = {Select(5, 0, {0}),
                  Raw(6, 0, {kBuildChild}),
                  Raw(7, 0, {kBuildChild}),
                  Select(8, 0, {5}),
                  Raw(9, 0, {kBuildChild}),
                  Raw(10, 0, {kBuildChild}),
                  Select(20, 0, {4}),
                  Raw(21, 0, {kLiftOff, uint8_t(bx), uint8_t(bx >> 8), uint8_t(by), uint8_t(by >> 8)}),
                  Raw(150, 0, place(kLand, 34, 40, kMainBuilding)),
                  Select(300, 1, {1, 2, 3}),
                  RightClick(300, 1, 760, 600),
                  Select(310, 1, {6, 7}),
                  RightClick(310, 1, 560, 1700),
                  Raw(420, 0, place(kPlaceAddon, 38, 41, kSilo))};
    return s;
}

Scenario VictoryScenario() {
    Scenario s;
    s.name = "victory";
    s.seed = 0x71C7;
    s.picture = FilledPicture(64, 64, '.');
    s.gameTemplate = "Melee(1)";
    s.startLocations = {{320, 320}, {1600, 1600}};
    s.raze = {true, 300, 1};
    return s;
}

namespace {

// The eight base places of a network match's 64 x 64 map.
constexpr std::array<std::pair<int16_t, int16_t>, 8> kBasePlaces = {{{320, 320},
                                                                     {1728, 1728},
                                                                     {1728, 320},
                                                                     {320, 1728},
                                                                     {1024, 320},
                                                                     {1024, 1728},
                                                                     {320, 1024},
                                                                     {1728, 1024}}};

} // namespace

Scenario NetworkScenario(uint32_t players) {
    players = std::clamp<uint32_t>(players, 2, kPlayers);
    Scenario s;
    s.name = "network";
    s.seed = 0x4E37;
    s.picture = FilledPicture(64, 64, '.');
    s.openSlots = true;
    s.netPlayers = players;
    for (uint8_t p = 0; p < players; ++p) {
        // Placements 6p..6p+5: the main building, two workers, the mineral
        // field above the base and two fighters.
        const auto [x, y] = kBasePlaces[p];
        const uint32_t first = uint32_t(s.units.size());
        s.units.push_back({kMainBuilding, p, x, y});
        s.units.push_back({kWorker, p, int16_t(x - 40), int16_t(y + 110)});
        s.units.push_back({kWorker, p, int16_t(x + 20), int16_t(y + 110)});
        s.units.push_back({kMineralField, kNeutral, x, int16_t(y - 180)});
        s.units.push_back({kWalker, p, int16_t(x + 120), y});
        s.units.push_back({kWalker, p, int16_t(x + 160), y});
        s.commands.push_back(Select(2 + p, p, Range(first + 1, 2)));
        s.commands.push_back(RightClick(2 + p, p, x, int16_t(y - 180), false, int32_t(first + 3)));
        s.commands.push_back(Select(40 + p, p, Range(first + 4, 2)));
        s.commands.push_back(RightClick(40 + p, p, 1024, 1024));
    }
    s.triggers = tools::MeleeVictoryRules();
    s.raze = {true, 400, 1, uint8_t(players - 1)};
    return s;
}

Scenario TeamScenario(uint32_t players) {
    players = std::clamp<uint32_t>(players, 4, kPlayers) & ~1u;
    Scenario s;
    s.name = "team";
    s.seed = 0x7EA4;
    s.picture = FilledPicture(64, 64, '.');
    s.gameTemplate = "Team Melee(1)";
    s.openSlots = true;
    s.netPlayers = players;
    s.teamSize = players / 2;
    for (uint32_t p = 0; p < players; ++p)
        s.startLocations.push_back(kBasePlaces[p]);
    s.raze = {true, 300, 0, 1, 2};
    return s;
}

bool ScenarioByName(const std::string& name, Scenario& out) {
    if (name == "skirmish")
        out = SkirmishScenario();
    else if (name == "abilities")
        out = AbilitiesScenario();
    else if (name == "spells")
        out = SpellsScenario();
    else if (name == "modes")
        out = ModesScenario();
    else if (name == "morphs")
        out = MorphsScenario();
    else if (name == "areas")
        out = AreasScenario();
    else if (name == "victory")
        out = VictoryScenario();
    else if (name == "hangars")
        out = HangarsScenario();
    else if (name == "computer")
        out = ComputerScenario();
    else if (name == "computer-towns")
        out = ComputerTownsScenario(2);
    else if (name == "computer-melee")
        out = ComputerMeleeScenario();
    else if (name == "large-computer")
        out = LargeComputerScenario();
    else if (name == "computer-melee-kril")
        out = KrilMeleeScenario();
    else if (name == "default")
        out = DefaultScenario();
    else if (name == "large")
        out = LargeScenario();
    else if (name == "creep")
        out = CreepScenario();
    else if (name == "economy")
        out = EconomyScenario();
    else if (name == "battle")
        out = BattleScenario();
    else if (name == "network")
        out = NetworkScenario(2);
    else if (name == "team")
        out = TeamScenario(4);
    else if (name == "triggers")
        out = TriggersScenario();
    else
        return false;
    return true;
}

MatchHarness::~MatchHarness() {
    Close();
}

void MatchHarness::EndRunningMatch() {
    if (!started_)
        return;
    EndMatch(kAppModeMenus);
    started_ = false;
    if (networked_) {
        AppMode = kAppModeMenus;
        EndNetSession();
        KNetDestroy();
        MultiplayerGame = false;
        networked_ = false;
    }
}

void MatchHarness::Close() {
    EndRunningMatch();
    if (archive_) {
        FreeImageData();
        KFileCloseArchive(archive_);
        KFileDestroy();
    }
    archive_ = nullptr;
}

bool MatchHarness::OpenInstall(const std::string& folder, std::string& error) {
    host::SetMainThread();
    // The folder is the program folder of the run: the install and its maps.
    setenv("KORVANTIS_HOME", folder.c_str(), 1);
    host::ResetFolders();
    tools::DatakitInstall install;
    if (!tools::BuildDatakit(install, error))
        return false;
    const std::string path = folder + "/Korvdat.grv";
    if (!tools::WriteDatakitArchive(install, path, false, error))
        return false;
    if (KFileOpenArchive(path.c_str(), 2000, 0, &archive_) != 1) {
        error = "cannot open " + path;
        archive_ = nullptr;
        return false;
    }
    for (const tools::DatakitFile& file : install.LooseFiles()) {
        if (file.name.find('\\') != std::string::npos)
            continue; // the install's maps and films: the harness writes its own map
        if (!WriteFile(folder + "/" + file.name, file.bytes, error))
            return false;
    }
    folder_ = folder;
    // What the program finds and loads once at its start-up: the expansion
    // and the image graphics.
    ExpansionInstalled = 1;
    InstallDrawing();
    LoadImageData(true);
    return true;
}

tools::ScenarioDescription ScenarioMap(const Scenario& scenario) {
    tools::ScenarioDescription d;
    d.width = uint16_t(scenario.picture.empty() ? 0 : scenario.picture[0].size());
    d.height = uint16_t(scenario.picture.size());
    d.tileset = 0;
    d.strings = {scenario.name, "A scripted match."};
    uint8_t players = 1;
    for (const UnitPlacement& p : scenario.units)
        if (p.player < kPlayers) // neutral placements open no slot
            players = std::max<uint8_t>(players, uint8_t(p.player + 1));
    for (uint8_t slot = 0; slot < kPlayers; ++slot) {
        d.slotTypes[slot] = slot < players ? 2 : 0;
        d.races[slot] = slot < scenario.races.size() ? scenario.races[slot] : 1; // a fixed race
        d.forces[slot] = 0;
    }
    players = std::max<uint8_t>(players, uint8_t(scenario.startLocations.size()));
    const uint8_t playerSlot = scenario.openSlots ? kSlotOpen : kSlotHuman;
    for (uint8_t slot = 0; slot < kPlayers; ++slot)
        d.slotTypes[slot] = slot < players ? playerSlot : 0;
    d.slotTypes[11] = 7;
    d.tiles = tools::DatakitTilesFromPicture(scenario.picture);
    d.triggers = scenario.triggers;
    d.locations = scenario.locations;
    for (size_t i = 0; i < scenario.units.size(); ++i) {
        const UnitPlacement& p = scenario.units[i];
        tools::ChkUnit unit;
        unit.instance = uint32_t(i + 1);
        unit.x = uint16_t(p.x);
        unit.y = uint16_t(p.y);
        unit.type = p.type;
        unit.owner = p.player;
        const bool mineral = p.type >= 176 && p.type <= 178;
        if (p.resources || mineral) {
            unit.validProperties = kResourcesProperty;
            unit.resources = p.resources ? p.resources : kMineralFieldResources;
        }
        unit.validStates = unit.states = p.states;
        d.units.push_back(unit);
    }
    constexpr uint16_t kStartLocation = 214;
    for (size_t i = 0; i < scenario.startLocations.size(); ++i) {
        tools::ChkUnit start;
        start.instance = uint32_t(scenario.units.size() + i + 1);
        start.x = uint16_t(scenario.startLocations[i].first);
        start.y = uint16_t(scenario.startLocations[i].second);
        start.type = kStartLocation;
        start.owner = uint8_t(i);
        d.units.push_back(start);
    }
    return d;
}

bool MatchHarness::Start(const Scenario& scenario, std::string& error) {
    if (!archive_) {
        error = "no install is open";
        return false;
    }
    EndRunningMatch();
    scenario_ = scenario;
    InstallComputerPlayers(scenario.computerPlayers);
    SeatLocalComputer(scenario.allComputers && scenario.computerPlayers);
    std::string file;
    if (!WriteScenarioMap(scenario, file, error))
        return false;
    // A single-player game on the map, started as the program starts one.
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", file.c_str());
    SinglePlayerStartPending = true;
    std::snprintf(SinglePlayerTemplate, sizeof SinglePlayerTemplate, "%s", scenario.gameTemplate.c_str());
    FixedSessionSeed = scenario.seed;
    const bool ok = StartMatch();
    FixedSessionSeed = 0;
    SinglePlayerTemplate[0] = 0;
    started_ = true;
    if (!ok) {
        error = std::string("the match did not start: ") +
                (MatchStartFailedStep() ? MatchStartFailedStep() : "?");
        EndRunningMatch();
        return false;
    }
    // The display follows the chosen player's sight; the simulation is the
    // same whoever it is, as on the machines of one game.
    LocalPlayerId = scenario.localPlayer < kPlayers ? scenario.localPlayer : 0;
    LocalVisionMask = 1u << LocalPlayerId;
    for (size_t p = 0; p < scenario.resources.size() && p < kPlayerCount; ++p) {
        PlayerMinerals[p] = scenario.resources[p].first;
        PlayerGas[p] = scenario.resources[p].second;
    }
    return MapPlacements(scenario.units.size(), error);
}

void MatchHarness::UseComputerPlayers(bool install) {
    InstallComputerPlayers(install);
}

bool MatchHarness::WriteScenarioMap(const Scenario& scenario, std::string& file, std::string& error) {
    std::vector<uint8_t> image;
    if (!tools::BuildMapArchive(tools::BuildScenarioChk(ScenarioMap(scenario)), {}, image, error))
        return false;
    file = "harness-" + scenario.name + ".grv";
    return WriteFile(folder_ + "/" + file, image, error);
}

bool MatchHarness::MapPlacements(size_t count, std::string& error) {
    if (!networked_)
        SeatPlayersAtOneMachine();
    ids_.assign(count, 0);
    for (size_t i = 0; i < ScenarioPlacedUnits.size() && i < ScenarioCreatedUnits.size(); ++i) {
        const uint32_t placement = ScenarioPlacedUnits[i].instance - 1;
        CUnit* unit = reinterpret_cast<CUnit*>(ScenarioCreatedUnits[i]);
        if (placement < ids_.size() && unit)
            ids_[placement] = UnitToId(unit);
    }
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (!ids_[i]) {
            error = "unit " + std::to_string(i) + " could not be placed";
            return false;
        }
    }
    return true;
}

bool MatchHarness::Save(const std::string& path, std::string& error) {
    if (!started_) {
        error = "no match is running";
        return false;
    }
    return WriteSavedGame(path, FrameCount, error);
}

bool MatchHarness::StartFromSave(const std::string& path, std::string& error) {
    SavedGameHeader header;
    if (!ReadSavedGameFile(path, header, error))
        return false;
    EndRunningMatch();
    InstallComputerPlayers(scenario_.computerPlayers);
    OpenSavedGameForStart(path, header);
    SinglePlayerStartPending = true;
    FixedSessionSeed = header.randomSeed ? header.randomSeed : 1;
    const bool ok = StartMatch();
    FixedSessionSeed = 0;
    started_ = true;
    if (!ok) {
        CloseSavedGame();
        error = std::string("the saved game did not load: ") +
                (MatchStartFailedStep() ? MatchStartFailedStep() : "?");
        EndRunningMatch();
        return false;
    }
    LocalPlayerId = scenario_.localPlayer < kPlayers ? scenario_.localPlayer : 0;
    LocalVisionMask = 1u << LocalPlayerId;
    return true;
}

bool MatchHarness::Load(const std::string& path, std::string& error) {
    SavedGameHeader header;
    if (!ReadSavedGameFile(path, header, error))
        return false;
    const std::string snapshot = folder_ + "/harness-before-load.sng";
    std::string ignored;
    const bool kept = started_ && WriteSavedGame(snapshot, FrameCount, ignored);
    if (started_ && !kept) {
        // Without a copy to come back to, a load that failed would leave no match.
        error = "the running match could not be kept before the load: " + ignored;
        return false;
    }
    const bool loaded = StartFromSave(path, error);
    if (!loaded && kept && !StartFromSave(snapshot, ignored))
        error += "; the match before it could not be restored: " + ignored;
    std::remove(snapshot.c_str());
    return loaded;
}

uint32_t MatchHarness::Frame() const {
    return FrameCount;
}

CUnit* MatchHarness::Placed(uint32_t placement) const {
    return placement < ids_.size() ? IdToLiveUnit(ids_[placement]) : nullptr;
}

uint16_t MatchHarness::PlacedId(uint32_t placement) const {
    return placement < ids_.size() ? ids_[placement] : 0;
}

std::vector<uint8_t> MatchHarness::Encode(const ScriptedCommand& c) const {
    const auto u16 = [](std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    std::vector<uint8_t> out;
    // The point, the target placement's unit (0 for none) and no unit type.
    const auto addTarget = [&] {
        u16(out, uint16_t(c.x));
        u16(out, uint16_t(c.y));
        u16(out, c.target < 0 ? 0 : PlacedId(uint32_t(c.target)));
        u16(out, kNoUnitType);
    };
    switch (c.kind) {
        case CommandKind::Select:
            out = {kCmdSelect, uint8_t(c.units.size())};
            for (uint32_t placement : c.units)
                u16(out, PlacedId(placement));
            break;
        case CommandKind::RightClick:
            out = {kCmdRightClick};
            addTarget();
            out.push_back(c.queued ? 1 : 0);
            break;
        case CommandKind::Stop:
            out = {kCmdStop, uint8_t(c.queued ? 1 : 0)};
            break;
        case CommandKind::Hold:
            out = {kCmdHoldPosition, uint8_t(c.queued ? 1 : 0)};
            break;
        case CommandKind::Raw:
            out = c.bytes;
            break;
        case CommandKind::TargetedOrder:
            out = {kCmdTargetedOrder};
            addTarget();
            out.push_back(c.order);
            out.push_back(c.queued ? 1 : 0);
            break;
    }
    return out;
}

// As the turn step runs received turns: each player's stream in turn, from
// player 7 down to 0, with the acting ids set and the game random on.
void MatchHarness::RunDueCommands() {
    std::array<std::vector<uint8_t>, kPlayers> streams;
    for (const ScriptedCommand& c : scenario_.commands) {
        if (c.frame != FrameCount || c.player >= kPlayers)
            continue;
        const std::vector<uint8_t> bytes = Encode(c);
        streams[c.player].insert(streams[c.player].end(), bytes.begin(), bytes.end());
    }
    SetGameRandomEnabled(1);
    for (uint32_t n = kPlayers; n-- > 0;) {
        if (streams[n].empty())
            continue;
        ActiveNetPlayerId = int32_t(n);
        ActivePlayerId = uint8_t(n);
        ActiveSelectionId = n;
        RunCommandStream(streams[n].data(), uint32_t(streams[n].size()), false);
    }
    RestoreActiveIds();
    SetGameRandomEnabled(0);
}

void MatchHarness::RunCreepScript() {
    const CreepScript& c = scenario_.creep;
    if (!c.active)
        return;
    constexpr uint16_t kCreepSource = 131; // the install's creep building
    SetGameRandomEnabled(1);
    if (FrameCount == c.growFrom)
        ChangeCreepTile(c.x / 32, c.y / 32, AddCreepCallback, 0);
    else if (FrameCount > c.growFrom && FrameCount <= c.growUntil &&
             (FrameCount - c.growFrom) % c.growEvery == 0)
        GrowCreepStep(c.y, kCreepSource, c.x);
    if (FrameCount == c.recedeAt)
        QueueCreepRecedeAt(true, c.x, c.y, kCreepSource);
    SetGameRandomEnabled(0);
}

namespace {

bool Razed(const RazeScript& r, uint8_t player) {
    if (r.force)
        return PlayerSlots[player].force == r.force && PlayerSlots[player].type != kSlotInactive;
    return player >= r.player && player < r.player + r.count;
}

} // namespace

void MatchHarness::RunRazeScript() {
    const RazeScript& r = scenario_.raze;
    if (!r.active || FrameCount != r.frame)
        return;
    SetGameRandomEnabled(1);
    for (uint8_t player = 0; player < kPlayers; ++player) {
        if (!Razed(r, player))
            continue;
        for (CUnit* unit = PlayerUnitList(player); unit;) {
            CUnit* next = unit->playerNext;
            if ((UnitTypeFlags[unit->unitType] & kTypeBuilding) && unit->orderId != 0)
                KillUnit(unit);
            unit = next;
        }
    }
    SetGameRandomEnabled(0);
}

void MatchHarness::RunFrame() {
    if (networked_) {
        // The local player's commands travel in its next turn; every
        // player's run when the turn is taken, on every machine alike.
        QueueLocalCommands();
        WaitForTurn();
        if (netFailed_)
            return;
    } else if (ReplayPlayback) {
        PlayReplayFrame();
    } else {
        RunDueCommands();
    }
    RunCreepScript();
    RunRazeScript();
    ++FrameCount;
    LogicFrame();
    // What follows every step in the frame loop: the victory test, with the
    // game random generator enabled.
    SetGameRandomEnabled(1);
    CallHook(MatchHooksInUse().checkVictoryConditions, CurrentFrameTime());
    SetGameRandomEnabled(0);
}

// ---- The end of a scripted match ----

int32_t MatchHarness::DefeatedPlayer() const {
    for (uint32_t p = 0; p < kPlayers; ++p) {
        if (PlayerGameResults[p] == kGameResultDefeated)
            return int32_t(p);
    }
    return -1;
}

uint32_t MatchHarness::VictoriousPlayers() const {
    uint32_t players = 0;
    for (uint32_t p = 0; p < kPlayers; ++p)
        if (PlayerGameResults[p] == kGameResultVictorious)
            players |= 1u << p;
    return players;
}

// ---- Replay playback ----

// Every player of the script sends its commands as the network player of its
// own number, so that a replay's log names each command's player.
void MatchHarness::SeatPlayersAtOneMachine() {
    for (uint32_t n = 0; n < kPlayers; ++n)
        PlayerSlots[n].networkPlayerId = n;
}

bool MatchHarness::StartPlayback(const std::string& replay, std::string& error, bool computerPlayers) {
    if (!archive_) {
        error = "no install is open";
        return false;
    }
    EndRunningMatch();
    scenario_ = {};
    // The computer players act without commands: a replay of a match they
    // played in plays back only when they run again.
    scenario_.computerPlayers = computerPlayers;
    InstallComputerPlayers(computerPlayers);
    FreeReplayScenarioData();
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", replay.c_str());
    ReplayPlayback = true;
    SinglePlayerStartPending = true;
    const bool ok = StartMatch();
    started_ = true;
    if (!ok) {
        error = std::string("the replay did not start: ") +
                (MatchStartFailedStep() ? MatchStartFailedStep() : "?");
        EndRunningMatch();
        ReplayPlayback = false;
        return false;
    }
    // The recorded frames are fed as the match loop feeds them.
    InMatchTurns = 1;
    return MapPlacements(0, error);
}

uint32_t MatchHarness::PlaybackEndFrame() const {
    return ReplayEndFrame;
}

namespace {

// The computer players' part: the game time, the slots and alliances they
// change, their records and their script threads.
void AddComputerPlayers(Fnv1a& h) {
    h.Add(ElapsedGameTime);
    for (uint32_t p = 0; p < kPlayers; ++p) {
        h.Add(PlayerSlots[p].type);
        h.Add(SharedVisionMask[p]);
        h.Add(AiPlayers[p].flags);
        h.Add(UnitToId(AiPlayers[p].trackedUnit));
        for (uint32_t q = 0; q < kPlayers; ++q)
            h.Add(AllianceTable[p][q]);
        for (const AiGuard* g = FirstAiGuard(uint8_t(p)); g; g = static_cast<const AiGuard*>(g->next)) {
            h.Add(UnitToId(g->unit));
            h.Add(g->lossCount);
        }
    }
    for (const AiScriptThread* t = FirstActiveAiThread(); t; t = t->next) {
        for (uint32_t v : {t->codeOffset, t->wait, t->player, t->flags, t->town})
            h.Add(v);
    }
}

// The trigger clocks and the players' results.
void AddTriggerState(Fnv1a& h) {
    h.Add(ElapsedGameTime);
    h.Add(TriggerPassDelay);
    for (uint32_t p = 0; p < kPlayers; ++p) {
        h.Add(PlayerGameResults[p]);
        h.Add(PlayerSlots[p].type);
        h.Add(TriggerWaitTime[p]);
    }
}

// The terrain every machine shares: the tile ids, the tiles under creep and
// the tile flags without the local display's creep bit. The displayed
// megatiles follow the local player's sight and are left out.
void AddTerrain(Fnv1a& h) {
    const uint32_t tiles = uint32_t(MapTileWidth) * MapTileHeight;
    for (uint32_t i = 0; i < tiles; ++i) {
        h.Add(TileFlags[i] & ~kTileCreep);
        h.Add(MapTiles[i]);
        h.Add(TileUnderCreep(i));
    }
}

} // namespace

uint64_t HashUnit(const CUnit& unit) {
    Fnv1a h;
    AddUnit(h, unit);
    return h.Value();
}

void AddBullets(Fnv1a& h) {
    h.Add(BulletCount);
    for (const CBullet& b : BulletTable) {
        const bool inUse = b.sprite != nullptr;
        h.Add(inUse);
        if (!inUse)
            continue;
        h.Add(b.x);
        h.Add(b.y);
        h.Add(b.exactX);
        h.Add(b.exactY);
        h.Add(b.bulletState);
        h.Add(b.weaponType);
        h.Add(b.timeRemaining);
        h.Add(b.bulletFlags);
        h.Add(b.targetX);
        h.Add(b.targetY);
        h.Add(UnitIndex(b.targetUnit));
        h.Add(UnitIndex(b.sourceUnit));
    }
}

uint64_t HashMatchState() {
    Fnv1a h;
    h.Add(FrameCount);
    h.Add(GameRandomSeed);
    h.Add(UnitCount);
    h.Add(OrderNodesInUse);
    for (const CUnit& u : UnitTable) {
        const bool inUse = u.sprite != nullptr;
        h.Add(inUse);
        if (inUse)
            AddUnit(h, u);
    }
    AddList(h, ActiveUnitList());
    AddList(h, HiddenUnitList());
    AddList(h, SightOnlyUnitList());
    AddList(h, DeadUnitList());
    for (const SelectionSlots& slots : PlayerSelections) {
        for (uint16_t id : slots)
            h.Add(id);
    }
    AddBullets(h);
    AddTerrain(h);
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        h.Add(PlayerMinerals[p]);
        h.Add(PlayerGas[p]);
        h.Add(GatheredMinerals[p]);
        for (const SupplyRecord& race : SupplyTable) {
            h.Add(race.provided[p]);
            h.Add(race.used[p]);
        }
    }
    if (MatchHooksInUse().aiFrame)
        AddComputerPlayers(h);
    AddTriggerState(h);
    return h.Value();
}

std::string HashLine(uint32_t frame, uint64_t hash) {
    char line[64];
    std::snprintf(line, sizeof line, "frame %" PRIu32 " hash %016" PRIX64, frame, hash);
    return line;
}

} // namespace harness
