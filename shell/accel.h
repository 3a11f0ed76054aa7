// Keyboard shortcut tables: built from the resource library's accelerator
// tables (the program's own resources standing in for a missing one), the
// table the message pump applies now, and the translation of a key message
// into the WM_COMMAND of its shortcut. Also the finder of a top-level
// window by class name.
#pragma once
#include "host/HostWindow.h"
#include "shell/resources.h"

#include <cstdint>
#include <vector>

// Resource ids of the tables.
enum : uint16_t {
    kAccelMatch = 101,
    kAccelMatchText = 102,
    kAccelMenus = 103,
    kAccelControlGroups = 113,
};
constexpr size_t kMaxMergedAccels = 256;

struct AccelTable {
    std::vector<ResourceAccel> entries;
};

// The match's normal input (101 and 113 merged), the match while a message
// is typed (102), and everywhere else (103); null when the resource is missing.
extern const AccelTable* MatchAccelTable;
extern const AccelTable* AltAccelTable;
extern const AccelTable* MenuAccelTable;
// The table the pump applies (may be null), and what in-game dialogs save
// while they are open.
extern const AccelTable* CurrentAccelTable;
extern const AccelTable* SavedAccelTable;

// Builds the three tables; CurrentAccelTable = MenuAccelTable and
// InputProcs[16] = the default command handler.
void LoadAccelerators();
// Exit callback: forgets the tables, the saved table and handler, and the current one.
void FreeAccelerators(uint8_t fatal);

// When the message is a key (or character) of the table's, sends WM_COMMAND
// (low word the command, high word 1) to the window and returns true.
bool TranslateAccelerator(host::WindowHandle window, const AccelTable* table, const host::Message& message);

// The first top-level window whose class name equals the given one without
// case; 0 when none.
host::WindowHandle FindWindowByClass(const char* className);
