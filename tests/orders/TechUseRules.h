// Tech-use rules compiled from text for the length of a test, with every
// tech researched (the all-techs cheat), and what they replaced restored
// afterwards. Also sets every player as allied only with itself.
#pragma once
#include "orders/RequirementLists.h"
#include "state/MatchShared.h"
#include "tools/RequirementCompiler.h"

#include <cstdint>
#include <span>
#include <string>

namespace orderstest {

class TechUseRules {
  public:
    // False (with the compiler's message) when the rules do not compile.
    bool Install(const char* rules, std::string& error) {
        if (!tools::CompileRequirements(rules, tables_, error))
            return false;
        previousUse_ = SetRequirementTable(RequirementTable::TechUse, tables_.use);
        savedCheats_ = CheatFlags;
        CheatFlags |= kCheatAllTechs;
        installed_ = true;
        return true;
    }
    void Restore() {
        if (!installed_)
            return;
        CheatFlags = savedCheats_;
        SetRequirementTable(RequirementTable::TechUse, previousUse_);
        installed_ = false;
    }
    static void AllyEachPlayerWithItselfOnly() {
        for (uint8_t p = 0; p < kPlayerCount; ++p)
            for (uint8_t q = 0; q < kPlayerCount; ++q)
                AllianceTable[p][q] = p == q ? 1 : 0;
    }

  private:
    tools::RequirementTables tables_;
    std::span<const uint16_t> previousUse_;
    uint32_t savedCheats_ = 0;
    bool installed_ = false;
};

} // namespace orderstest
