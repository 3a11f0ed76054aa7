// The installed services of the subsystems above the object layer.
#include "objects/UnitServices.h"

namespace {
UnitServices gServices;
}

void SetUnitServices(const UnitServices& services) {
    gServices = services;
}

const UnitServices& Services() {
    return gServices;
}
