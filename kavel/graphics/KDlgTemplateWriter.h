// Writes binary dialog templates, the plain form or the extended one (first
// 32 bits 0xFFFF0001), from a description of the dialog and its controls.
// The resource compiler builds them from its text; the online service's
// stand-in provider builds its screens with it, and tests build them directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KDlgTemplateControl {
    uint16_t classOrdinal = 0x80; // 0x80 button .. 0x85 combo box; 0 uses className
    std::string className;
    uint32_t id = 0;
    std::string text;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0, exStyle = 0;
    std::vector<uint8_t> creationData;
};

struct KDlgTemplateText {
    bool extended = false;
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    // With a face the template carries a font (and the style DS_SETFONT).
    std::string face;
    uint16_t pointSize = 8;
    uint16_t weight = 400;
    bool italic = false;
    std::vector<KDlgTemplateControl> controls;
};

// Adds a control of a predefined class with the style as given.
void KDlgAddControl(KDlgTemplateText& dialog, uint16_t classOrdinal, uint32_t id, const std::string& text,
                    int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t style);

// The template's bytes; texts are written as UTF-16 from 8-bit Latin-1.
std::vector<uint8_t> KDlgWriteTemplate(const KDlgTemplateText& dialog);
