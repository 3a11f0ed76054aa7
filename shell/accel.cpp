// Keyboard shortcut tables from the resource library.
#include "shell/accel.h"

#include "shell/window.h"

#include <array>

// Fills three fixed slots with shortcut lists at load time, then tests key messages against
// whichever table the caller passes in. The loader aims the public pointers at a slot or sets them
// to null, and translation takes null as "no shortcut". Matching combines the message with the
// current state of the modifier keys. Freeing empties the slots and nulls the pointers together,
// so that none is left on an emptied table.
const AccelTable* MatchAccelTable = nullptr;
const AccelTable* AltAccelTable = nullptr;
const AccelTable* MenuAccelTable = nullptr;
const AccelTable* CurrentAccelTable = nullptr;
const AccelTable* SavedAccelTable = nullptr;

namespace {

// The built tables; the pointers above point here or are null.
std::array<AccelTable, 3> gTables;

// A table from the resource library, else from the program's own resources.
const std::vector<ResourceAccel>* FindTable(uint16_t id) {
    // The fallback works per table: a library that lacks only this id still supplies the others.
    if (const ResourceSet* library = ResourceLibrary())
        if (const std::vector<ResourceAccel>* table = library->FindAccelerators(id))
            return table;
    return ProgramResources().FindAccelerators(id);
}

const AccelTable* Build(AccelTable& slot, const std::vector<ResourceAccel>* entries) {
    if (!entries)
        return nullptr;
    slot.entries = *entries;
    return &slot;
}

bool KeyDown(uint32_t virtualKey) {
    // The top bit of the key state marks a held key, which makes the signed value negative.
    return host::GetKeyState(virtualKey) < 0;
}

// A system key message is one typed with Alt held.
bool AltDown(const host::Message& message) {
    return message.message == host::kWmSysKeyDown || KeyDown(host::kVkMenu);
}

bool Matches(const ResourceAccel& accel, const host::Message& message) {
    if (accel.flags & kAccelVirtKey) {
        if (message.message != host::kWmKeyDown && message.message != host::kWmSysKeyDown)
            return false;
        if (accel.key != message.wparam)
            return false;
        // Each modifier must equal its flag in both directions: an entry flagged for Control alone
        // fails while Shift is also held.
        return KeyDown(host::kVkShift) == ((accel.flags & kAccelShift) != 0) &&
               KeyDown(host::kVkControl) == ((accel.flags & kAccelControl) != 0) &&
               AltDown(message) == ((accel.flags & kAccelAlt) != 0);
    }
    // A character shortcut matches the typed character (Alt as its flag says).
    return message.message == host::kWmChar && accel.key == message.wparam &&
           KeyDown(host::kVkMenu) == ((accel.flags & kAccelAlt) != 0);
}

} // namespace

void LoadAccelerators() {
    const std::vector<ResourceAccel>* match = FindTable(kAccelMatch);
    const std::vector<ResourceAccel>* groups = FindTable(kAccelControlGroups);
    // Lists of 200 and 56 entries reach exactly 256 and are merged; with 57 the second list is
    // dropped whole. Without the first list the pointer becomes null, even if the second exists.
    if (match && groups && match->size() + groups->size() <= kMaxMergedAccels) {
        gTables[0].entries = *match;
        gTables[0].entries.insert(gTables[0].entries.end(), groups->begin(), groups->end());
        MatchAccelTable = &gTables[0];
    } else {
        MatchAccelTable = Build(gTables[0], match);
    }
    AltAccelTable = Build(gTables[1], FindTable(kAccelMatchText));
    MenuAccelTable = Build(gTables[2], FindTable(kAccelMenus));
    SavedAccelTable = nullptr;
    SavedCommandProc = nullptr;
    CurrentAccelTable = MenuAccelTable;
    InputProcs[kEventCommand] = DefaultCommandHandler;
}

void FreeAccelerators(uint8_t /*fatal*/) {
    for (AccelTable& table : gTables)
        table.entries.clear();
    MatchAccelTable = AltAccelTable = MenuAccelTable = nullptr;
    SavedAccelTable = CurrentAccelTable = nullptr;
    SavedCommandProc = nullptr;
}

bool TranslateAccelerator(host::WindowHandle window, const AccelTable* table, const host::Message& message) {
    // A message addressed to another window, a child included, is left untranslated.
    if (!table || !window || message.window != window)
        return false;
    for (const ResourceAccel& accel : table->entries) {
        if (!Matches(accel, message))
            continue;
        // The first matching entry wins, so in the merged table a match shortcut beats a control
        // group one on the same key. Command 5 is sent as 0x10005.
        host::SendMessage(window, host::kWmCommand, (uintptr_t(1) << 16) | accel.command, 0);
        return true;
    }
    return false;
}

host::WindowHandle FindWindowByClass(const char* className) {
    if (!className)
        return 0;
    for (const host::WindowHandle window : host::GetTopLevelWindows())
        if (host::SameClassName(host::GetWindowClassName(window), className))
            return window;
    return 0;
}
