// The installed services of the subsystems above the object layer.
#include "objects/UnitServices.h"

#include "kavel/core/KHooks.h"

namespace {
UnitServices gServices;
UnitSpatialHooks gSpatialHooks;
} // namespace

UnitServices SetUnitServices(const UnitServices& services) {
    return KReplaceHooks(gServices, services);
}

const UnitServices& Services() {
    return gServices;
}

UnitSpatialHooks SetUnitSpatialHooks(const UnitSpatialHooks& hooks) {
    return KReplaceHooks(gSpatialHooks, hooks);
}

const UnitSpatialHooks& UnitSpatialHooksInUse() {
    return gSpatialHooks;
}
