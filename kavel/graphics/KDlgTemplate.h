// Dialog templates in the two binary forms of dialog resources: the plain
// form and the extended one (first 32 bits 0xFFFF0001). Both are read field
// by field within the template's size; a template that ends early or whose
// strings run past it is refused as a whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Dialog styles the reader and the dialogs look at.
enum : uint32_t {
    KDLG_DS_SETFONT = 0x40,
    KDLG_DS_MODALFRAME = 0x80,
    KDLG_DS_CENTER = 0x800,
    KDLG_TEMPLATEEX_SIGNATURE = 0xFFFF0001,
};

// Predefined control classes of item templates (class ordinals).
enum : uint16_t {
    KDLG_CLASS_BUTTON = 0x80,
    KDLG_CLASS_EDIT = 0x81,
    KDLG_CLASS_STATIC = 0x82,
    KDLG_CLASS_LISTBOX = 0x83,
    KDLG_CLASS_SCROLLBAR = 0x84,
    KDLG_CLASS_COMBOBOX = 0x85,
};

struct KDLGITEM {
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    uint16_t classOrdinal = 0; // nonzero: a predefined class
    std::string className;     // when given by name
    std::string text;          // empty for an ordinal title
    const uint8_t* creationData = nullptr;
    uint16_t creationSize = 0;
};

struct KDLGTEMPLATE {
    bool extended = false;
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string title;
    bool hasFont = false;
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    bool italic = false;
    std::string face;
    std::vector<KDLGITEM> items;
};

// Reads a template of `size` bytes; false (with `out` untouched) when it is
// damaged. Strings are converted to the 8-bit code page, at most 255 bytes.
bool KDlgReadTemplate(const void* data, size_t size, KDLGTEMPLATE& out);
