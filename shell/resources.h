// The resource library: the game's dialogs, keyboard shortcut tables and the
// resources' language, kept in the file "local.res" in the program folder so
// that each language can have its own. The file is read whole through a
// bounded reader; the program carries its own dialog 106 for when the file is
// missing.
//
// File layout (little-endian): u32 magic "KRES", u16 version 1, u16 entry
// count, then per entry u16 type, u16 id, u32 offset, u32 size, then the data.
// A string is its bytes; a dialog is u16 flags (1 has Cancel), u16 icon, then
// caption, text, OK label and Cancel label, each a u16 length and its bytes;
// an accelerator table is a u16 count of 6-byte entries (u8 flags, u8 zero,
// u16 key, u16 command); a dialog template is the binary template of a
// library dialog, kept as its bytes; a named resource is u16 kind, the name
// (u16 length and its bytes) and then its data to the end of its block (the
// menus' error dialogs find their dialog resources, kind 7004, and pictures,
// kind 7005, by name).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t kResourceMagic = 0x5345524B; // "KRES"
constexpr uint16_t kResourceVersion = 1;
constexpr const char* kResourceFileName = "local.res";

enum class ResourceType : uint16_t {
    String = 1,
    Dialog = 2,
    Accelerators = 3,
    DialogTemplate = 4,
    Named = 5,
    Count
};
// Kinds of named resources.
enum : uint16_t { kResourceKindDialog = 7004, kResourceKindPicture = 7005 };
enum class DialogIcon : uint16_t { Stop, Question, Warning, Information, Count };
constexpr uint16_t kDialogHasCancel = 0x1;

// Accelerator flags as the key tables use them.
enum : uint8_t { kAccelVirtKey = 0x01, kAccelShift = 0x04, kAccelControl = 0x08, kAccelAlt = 0x10 };

struct ResourceDialog {
    uint16_t id;
    uint16_t flags;
    DialogIcon icon;
    std::string caption;
    std::string text; // shown above the dialog's detail (item 1000)
    std::string okLabel;
    std::string cancelLabel;
};

struct ResourceAccel {
    uint8_t flags;
    uint16_t key;
    uint16_t command;
};

struct NamedResource {
    uint16_t kind;
    std::string name;
    std::vector<uint8_t> bytes;
};

struct ResourceSet {
    std::vector<std::pair<uint16_t, std::string>> strings;
    std::vector<ResourceDialog> dialogs;
    std::vector<std::pair<uint16_t, std::vector<ResourceAccel>>> acceleratorTables;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> dialogTemplates;
    std::vector<NamedResource> named;

    const std::string* FindString(uint16_t id) const;
    const ResourceDialog* FindDialog(uint16_t id) const;
    const std::vector<ResourceAccel>* FindAccelerators(uint16_t id) const;
    const std::vector<uint8_t>* FindDialogTemplate(uint16_t id) const;
    // A named resource of a kind; names are compared ignoring case.
    const NamedResource* FindNamed(uint16_t kind, const char* name) const;
};

// Parses a resource file; nothing for a file that is short, malformed or of
// another version.
std::optional<ResourceSet> ParseResourceFile(const uint8_t* data, size_t size);

// The loaded resource library, or null (ResourceLibrary).
const ResourceSet* ResourceLibrary();
// Loads "local.res" from the program folder. Without it, shows the program's
// own dialog 106 with the path, runs the exit list as after a fatal error and
// ends the process with exit code 1.
void LoadResourceLibrary();
// Loads a resource file from a native path; false when it cannot be read.
bool LoadResourceLibraryFrom(const std::string& path);
// Exit callback: forgets the loaded resource library.
void FreeResourceLibrary(uint8_t fatal);
// The resources' language: string 3 read as a hexadecimal number; 1033 when
// neither the resource library nor the program has it.
uint32_t GetResourceLocale();
// The program's own resources (dialog 106 only).
const ResourceSet& ProgramResources();
