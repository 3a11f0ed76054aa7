// The lines of text over the map view during a match: a ring of 11 lines
// (chat, system and network messages, trigger texts) that scroll up as new
// ones arrive and vanish when their time runs out, and below them one status
// line of short feedback shown for 7 seconds. Long texts are wrapped at 620
// pixels; chat lines carry the sender's name and colour.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kTextLineCount = 11;
constexpr uint32_t kTextLineSize = 218;
constexpr uint32_t kDefaultTextLineMs = 7000;
constexpr uint8_t kTextLineTrigger = 0x01;

struct TextLineRing {
    std::array<std::array<char, kTextLineSize>, kTextLineCount> lines{};
    std::array<uint8_t, kTextLineCount> colour{};
    std::array<uint32_t, kTextLineCount> expiry{};
    std::array<uint8_t, kTextLineCount> flags{};
    uint8_t next = 10; // the slot the next line takes: the oldest
    std::array<char, kTextLineSize> status{};
    uint8_t statusColour = 4;
    uint32_t statusExpiry = 0;
    int16_t lineHeight = 0;
    int16_t lineSpacing = 0;
};
extern TextLineRing TextLines;

// What the lines ask of sound and of the chat's audience; unset entries do
// nothing (no sound) or answer as noted.
struct TextLineHooks {
    // Sound id at the text lines' volume rule.
    void (*playSound)(uint32_t soundId) = nullptr;
    // The chat line's prefix string of the sender's force (team games), null: none.
    const char* (*teamPrefix)(uint8_t player) = nullptr;
};
TextLineHooks SetTextLineHooks(const TextLineHooks& hooks);
const TextLineHooks& TextLineHooksInUse();

// A match begins: the lines' geometry from the normal font, the ring reset.
void InitTextLines();
void ClearTextLines();
// Wraps a text into ring lines with one colour, expiry tick and flags.
void AddTextLine(const char* text, uint8_t colour, uint32_t expiry, uint8_t flags);
// A message line (0 ms: 7000), with its sound.
void PrintTextLine(uint32_t timeoutMs, const char* text);
void PrintTextLineColored(const char* text, uint8_t colour);
void PrintTriggerTextLine(const char* text, uint32_t timeoutMs);
void SetStatusText(const char* text);
void ShowStatusTextIfLocal(const char* text, uint8_t player);
void PrintChatMessage(int32_t player, const char* text, bool fromReplayLog);
// Once per drawn frame: lines whose tick has come go (by signed difference).
void ExpireTextLines();
// Trigger waits are skipped: the trigger texts go.
void ClearFlaggedTextLines();
// The map view's drawing: the ring rows and the status line.
void DrawTextLines();
// The slot row k (0 = top) shows.
uint32_t TextLineSlotOfRow(uint32_t row);
// Program start-up: the lines serve the window's, the unit services' and
// the order queue's message calls and the map layer's drawing.
void InstallTextLines();
