// Bullets: the missiles, shots and flames that weapons create. A fixed pool
// of 100 records with an active and a free list, the creation with its
// launch spin, miss test and start by the weapon's behaviour, the per-frame
// state machine (launch, fly, follow, bounce, stay, dying, move near), and
// the saved-game section. What a hit does is the bullet damage code above,
// which plugs in through BulletHooks.
#pragma once
#include "objects/CFlingy.h"
#include "objects/ObjectList.h"
#include "objects/SavedSection.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

// Bits of CBullet::bulletFlags.
enum : uint8_t {
    kBulletMissed = 0x01,
    kBulletFromHallucination = 0x02,
};

// The bullet states.
enum : uint8_t {
    kBulletLaunch = 0,
    kBulletFlyToPoint = 1,
    kBulletFollowUnit = 2,
    kBulletBounce = 3,
    kBulletStayAndHurt = 4,
    kBulletDying = 5,
    kBulletMoveNear = 6,
    kBulletStateCount = 7,
};

// Weapon behaviours (the weapons.dat column).
enum : uint8_t {
    kBehaviourFlyToPoint = 0,
    kBehaviourFollowTarget = 1,
    kBehaviourAppearOnTarget = 2,
    kBehaviourPersistOnTarget = 3,
    kBehaviourAppearAtTargetPoint = 4,
    kBehaviourAppearOnSource = 5,
    kBehaviourSelfDestruct = 6,
    kBehaviourBounce = 7,
    kBehaviourSpread = 8,
    kBehaviourExtendToMaxRange = 9,
};

struct CBullet : CFlingy {
    uint8_t player = 0;
    uint8_t bulletState = 0;
    uint8_t orderState = 0;
    uint8_t orderSignal = 0;
    uint16_t orderUnitType = kNoUnitType;
    uint16_t spare1 = 0;
    uint32_t spare2 = 0;
    int16_t targetX = 0;
    int16_t targetY = 0;
    CUnit* targetUnit = nullptr;
    uint8_t weaponType = 0;
    uint8_t timeRemaining = 0;
    uint8_t bulletFlags = 0;
    uint8_t bouncesRemaining = 0;
    CUnit* sourceUnit = nullptr;
    CUnit* previousBounceTarget = nullptr;
    uint8_t spreadIndex = 0;

    CBullet* Next() const { return static_cast<CBullet*>(next); }
    CBullet* Prev() const { return static_cast<CBullet*>(prev); }
};

constexpr uint32_t kBulletPoolSize = 100;
// A bouncing bullet's bounces.
constexpr uint8_t kBulletBounces = 3;
// Weapon 103 is refused while this many bullets fly.
constexpr uint32_t kWeapon103Limit = 80;
// The saved record and entry (u16 index + record); version 2 and earlier
// saved games hold the record without its last 4 bytes.
constexpr uint32_t kBulletRecordBytes = 112;
constexpr uint32_t kBulletEntryBytes = 2 + kBulletRecordBytes;
constexpr uint32_t kBulletOldEntryBytes = 2 + 108;
constexpr uint32_t kLastShortBulletVersion = 2;

extern std::array<CBullet, kBulletPoolSize> BulletTable;
extern uint32_t BulletCount;
ObjectList<CBullet>& ActiveBulletList();
ObjectList<CBullet>& FreeBulletList();

// What bullets ask of the combat code above the object layer; unset entries
// answer as noted.
struct BulletHooks {
    // The target's cover against the shooter, 0..255 (unset: 0, never a miss).
    uint8_t (*coverValue)(const CUnit* target, const CUnit* shooter) = nullptr;
    // The next unit a bouncing bullet jumps to (unset: none).
    CUnit* (*findBounceTarget)(CBullet* bullet) = nullptr;
    // Applies the bullet's effect at its hit (unset: nothing).
    void (*bulletDamage)(CBullet* bullet) = nullptr;
};
// Installs a whole table and returns the one it replaced.
BulletHooks SetBulletHooks(const BulletHooks& hooks);
const BulletHooks& BulletHooksInUse();

// Match start: every record zeroed and free (handed out 0, 99, 98, ...).
void InitBullets();
// A new bullet of the weapon fired by `source` (may be null) at (x, y); null
// when the pool is full, the weapon is refused, or its sprite cannot be made.
CBullet* CreateBullet(CUnit* source, uint8_t weapon, int16_t x, int16_t y, uint8_t player, uint8_t direction);
// One frame of every active bullet (the logic frame's bullet step).
void UpdateBullets();
void SetBulletState(CBullet& bullet, uint8_t state);
// Frees the record once its sprite is gone.
void ReleaseBullet(CBullet& bullet);
void MoveBullet(CBullet& bullet);
// A unit goes away: no bullet keeps it as target or source.
void ForgetBulletTarget(CUnit* unit);
// Starts the bullet's death: state 5 and animation 1 on every image.
void BulletDie(CBullet& bullet);
// Clears the launch-spin memory, so the next spinning bullet draws its side.
void ForgetLaunchSpin();
// The spread offsets of behaviour 8; the 15th entry (0, 0) ends the list.
struct BulletOffset {
    int16_t x;
    int16_t y;
};
constexpr uint32_t kBulletSpreadOffsets = 15;
extern const std::array<BulletOffset, kBulletSpreadOffsets> BulletSpreadOffsets;

// The saved-game section; false on a failed write or read, or a section
// whose count, indices, sprites, weapons or states do not fit the pool.
bool SaveBullets(const SaveSink& file);
bool LoadBullets(const LoadSource& file, uint32_t version);
uint32_t BulletIndex(const CBullet* bullet); // 1-based; 0 for null
