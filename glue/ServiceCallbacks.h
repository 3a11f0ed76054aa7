// The game's side of the online service's provider: the callback table the
// game hands it (the service's screens ask the game through its words), the
// stat text the provider passes for every user and the product codes it
// starts with, the service's resources and the runner of the service's
// screens (glue screen 4).
#pragma once
#include "host/HostWindow.h"
#include "kavel/net/KNet.h"

#include <cstdint>

// Product codes as a stat text's first four bytes read little-endian.
constexpr uint32_t ServiceProductCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
constexpr uint32_t kProductKorv = ServiceProductCode("KORV");
constexpr uint32_t kProductDuskmoor = ServiceProductCode("KVDM");

// Reads fields 1 to 5 and the icon code of a stat text ("code f1 f2 f3 f4
// f5 f6 f7 f8 icon"); every out argument may be null. 1 when the text has
// all its parts, else 0 (what was read before stays written).
uint32_t ParseStatText(const char* text, uint32_t* field1, uint32_t* field2, uint32_t* field3,
                       uint32_t* field4Set, uint32_t* field5, uint32_t* iconCode);
// The product code of a stat text (its first four bytes, little-endian;
// bytes past its end count as 0).
uint32_t StatTextProduct(const char* text);

// Words of the callback record (word i is words[i - 1]).
enum : uint32_t {
    kServiceWordVersion = 1,
    kServiceWordMainWindow = 2,
    kServiceWordArt = 3,
    kServiceWordCanJoin = 4,
    kServiceWordCreateGame = 5,
    kServiceWordDrawListItem = 6,
    kServiceWordMessageBox = 8,
    kServiceWordSound = 9,
    kServiceWordValue = 11,
    kServiceWordGameTypes = 13,
    kServiceWordProfile = 15,
    kServiceWordProfileKeys = 16,
    kServiceWordProfileCard = 17,
    kServiceWordGameTemplates = 20,
    kServiceWordSignedBlock = 21,
    kServiceWordLeagueName = 22,
};
constexpr uint32_t kServiceResourcesVersion = 1;

// What the provider hands the game-creation callback: the user (its name
// and stat text) and the window the dialog goes over.
struct ServiceUserRecord {
    uintptr_t unused = 0;
    const char* name = nullptr;
    const char* statText = nullptr;
};
struct ServiceWindowRecord {
    uintptr_t unused = 0;
    uintptr_t unused2 = 0;
    host::WindowHandle parent = 0;
};

// The game type of the game being joined or created.
struct SelectedGameTypeRecord {
    uint8_t type = 0;
    uint8_t subType = 0;
    uint16_t value = 0;
};
extern SelectedGameTypeRecord SelectedGameType;
// Set when this machine created the game it is in.
extern uint32_t HostingGame;

// Every word zero, then the size, the version, the main window and the
// game's callbacks, and the profile keys of the current product.
void FillProviderCallbacks(INTERFACEDATA& record);
// The words other parts of the program add (the game-type list), filled
// after the game's own; installed at start-up.
using ProviderCallbackFiller = void (*)(INTERFACEDATA& record);
void SetProviderCallbackFiller(ProviderCallbackFiller filler);
// The profile keys (one multi-string) of the base product or the expansion.
const char* ServiceProfileKeys(bool expansion);

// The service's pictures and resource file, loaded once until freed. A
// missing resource file stops the program with its name.
void LoadServiceResources();
void FreeServiceResources();
bool ServiceResourcesLoaded();

// Glue screen 4: the provider's screens, then the lobby (a game joined or
// created) or the connection screen (the service left).
void RunServiceScreens();

// May the user join the game (kind 2, its description text)? 1, or 0 with
// the reason in the buffer.
uint32_t CanJoinServiceGame(uint32_t kind, uint32_t unused, const char* statText, uint32_t unused2,
                            const char* description, char* buffer, uint32_t size);
// Click sounds: selector 0 and 1. 0.
uint32_t PlayServiceSound(void* context, uint32_t selector);
// Values by id (2 the link cursor, 0x80000000 a constant 100); 1 when known.
uint32_t GetServiceValue(void* context, uint32_t id, void* buffer, uint32_t size, uint32_t* outSize);
