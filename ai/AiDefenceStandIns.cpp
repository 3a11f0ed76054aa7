// Named stand-ins of the captain's defence steps that the wave steps call:
// the region's threats engaged and the retreat of a record too weak under
// fire. The defence module replaces this file; until then neither acts.
struct AiRegion;

void AiRegionEngageThreats(AiRegion&) {}
bool AiRegionUnderFire(AiRegion&) {
    return false;
}
