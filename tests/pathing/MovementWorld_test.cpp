// Sprite records for the movement tests (MovementWorld.h), kept apart from
// the sprite link layer, whose flag names clash with the sprite pool's.
#include "objects/CSprite.h"

namespace movementworld {
CSprite* TestSprite(uint32_t index) {
    return &SpriteTable[index];
}
} // namespace movementworld
