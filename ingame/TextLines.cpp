// The text ring, the status line, wrapping and chat formatting.
#include "ingame/TextLines.h"

#include "draw/Tileset.h"
#include "host/HostThread.h"
#include "kavel/core/KHooks.h"
#include "match/ReplayFile.h"
#include "objects/CUnit.h"
#include "objects/UnitServices.h"
#include "orders/OrderQueue.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/options.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

// Keeps the match's on-screen text as data and paints it on demand. The printing functions end in
// AddTextLine or SetStatusText, which store text, colour and expiry tick in TextLines and mark
// screen areas dirty. ExpireTextLines later empties what has run out, and DrawTextLines paints
// what is left. Stored lines are not moved between slots: a row is worked out from next, so
// advancing next scrolls the lines up. InitTextLines must run before rows are marked or drawn, as
// it sets their height and spacing.
TextLineRing TextLines;

namespace {

constexpr int32_t kLeft = 10;
constexpr int32_t kRight = 630;
constexpr int32_t kTop = 112;
constexpr int32_t kStatusTop = 295;
constexpr int32_t kWrapWidth = 620;
// The room from the first row down to the status line: 295 - 112 = 183.
constexpr int32_t kSpreadHeight = 183;
constexpr uint8_t kMessageColour = 3;
constexpr uint8_t kTriggerColour = 2;
constexpr uint8_t kChatColour = 2;
constexpr uint8_t kLocalChatColour = 7;
constexpr uint32_t kMessageSound = 23;
constexpr uint32_t kColouredLineSound = 2;
constexpr uint32_t kNameMax = 80;
constexpr uint32_t kChatMax = 256;
// Numbers 0 to 7 index the player slots; from 8 on a chat text gets no name.
constexpr uint8_t kSystemPlayer = 8;

TextLineHooks gHooks;

void PlaySound(uint32_t id) {
    if (SfxVolume != 0 && gHooks.playSound)
        gHooks.playSound(id);
}

// The inverse of TextLineSlotOfRow. Adding the count first keeps the unsigned difference from
// going below zero: with next 10, slot 10 is row 0 and slot 9 is (9 + 11 - 10) % 11 = row 10, the
// newest.
uint32_t RowOfSlot(uint32_t slot) {
    return (slot + kTextLineCount - TextLines.next) % kTextLineCount;
}

void InvalidateRow(uint32_t row) {
    const int32_t top = kTop + int32_t(row) * TextLines.lineSpacing;
    MarkScreenDirty(kLeft, top, kRight, top + TextLines.lineHeight);
}

void InvalidateStatusLine() {
    MarkScreenDirty(0, kStatusTop, 639, kStatusTop + TextLines.lineHeight);
}

void InvalidateAllLines() {
    for (uint32_t slot = 0; slot < kTextLineCount; ++slot)
        if (TextLines.lines[slot][0])
            InvalidateRow(RowOfSlot(slot));
}

// Holds across the wrap of the 32-bit tick count: now 5 against expiry 0xFFFFFFFE differs by 7, so
// the time has come. A deadline must lie less than 2^31 ms ahead, or it counts as past.
bool Expired(uint32_t now, uint32_t expiry) {
    return int32_t(now - expiry) >= 0;
}

// Longer text is cut to 217 bytes so that the terminating zero fits.
void CopyLine(std::array<char, kTextLineSize>& line, const char* from, size_t length) {
    length = std::min<size_t>(length, kTextLineSize - 1);
    std::memcpy(line.data(), from, length);
    line[length] = 0;
}

void SelectNormalFont() {
    if (FontNormal)
        FontSelect(FontNormal);
}

} // namespace

TextLineHooks SetTextLineHooks(const TextLineHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const TextLineHooks& TextLineHooksInUse() {
    return gHooks;
}

void InitTextLines() {
    SelectNormalFont();
    const int16_t h = int16_t(FontNormal ? FontNormal->height : 12);
    TextLines.lineHeight = TextLines.lineSpacing = h;
    // Spare height is shared out between the rows: at font height 12 they take 132 of 183 pixels,
    // and 51 / 11 adds 4, a spacing of 16. A font too tall for this keeps its height as spacing.
    if (11 * h <= kSpreadHeight - 1)
        TextLines.lineSpacing = int16_t(h + (kSpreadHeight - 11 * h) / 11);
    TextLines.next = 10;
}

// The geometry is carried over the reset, which would otherwise set it to 0. The status line is
// emptied too, and next returns to 10.
void ClearTextLines() {
    const int16_t height = TextLines.lineHeight, spacing = TextLines.lineSpacing;
    TextLines = {};
    TextLines.lineHeight = height;
    TextLines.lineSpacing = spacing;
}

uint32_t TextLineSlotOfRow(uint32_t row) {
    return (TextLines.next + row) % kTextLineCount;
}

void AddTextLine(const char* text, uint8_t colour, uint32_t expiry, uint8_t flags) {
    if (!text)
        return;
    _FONT* const saved = CurrentFont;
    SelectNormalFont();
    const TextRect savedClip = TextClip;
    TextClip = {0, 0, int16_t(kWrapWidth), 479};
    const char* p = text;
    while (*p) {
        TextPenX = 0;
        const char* end = CurrentFont ? FontWrapText(p) : p + std::strlen(p);
        if (!end || end <= p) {
            // One word wider than the line: cut inside it.
            const uint8_t wrap = WordWrap;
            WordWrap = 0;
            TextPenX = 0;
            end = FontWrapText(p);
            WordWrap = wrap;
            // Taking at least one byte guarantees that the loop ends even when nothing fits.
            if (!end || end <= p)
                end = p + 1;
        }
        const uint32_t slot = TextLines.next;
        size_t length = size_t(end - p);
        // A piece of nothing but line breaks leaves its slot empty, yet still takes a row.
        while (length > 0 && (p[length - 1] == '\n' || p[length - 1] == '\r'))
            --length;
        CopyLine(TextLines.lines[slot], p, length);
        TextLines.colour[slot] = colour;
        TextLines.expiry[slot] = expiry;
        TextLines.flags[slot] = flags;
        TextLines.next = uint8_t((TextLines.next + 1) % kTextLineCount);
        p = end;
        // Keeps a wrapped line from beginning with the blank it was broken at.
        while (*p == ' ' || *p == '\n' || *p == '\r')
            ++p;
    }
    TextClip = savedClip;
    if (saved)
        FontSelect(saved);
    // A new line shifts the older ones up, so marking its own row would not be enough.
    InvalidateAllLines();
}

void PrintTextLine(uint32_t timeoutMs, const char* text) {
    if (!text)
        return;
    AddTextLine(text, kMessageColour, host::GetTickCount() + (timeoutMs ? timeoutMs : kDefaultTextLineMs), 0);
    PlaySound(kMessageSound);
}

void PrintTextLineColored(const char* text, uint8_t colour) {
    if (!text)
        return;
    AddTextLine(text, colour, host::GetTickCount() + kDefaultTextLineMs, 0);
    PlaySound(kColouredLineSound);
}

// Plays no sound, and a timeout of 0 is taken literally: the next ExpireTextLines removes the
// line. The flag is what ClearFlaggedTextLines looks for.
void PrintTriggerTextLine(const char* text, uint32_t timeoutMs) {
    AddTextLine(text, kTriggerColour, host::GetTickCount() + timeoutMs, kTextLineTrigger);
}

void SetStatusText(const char* text) {
    if (!text)
        return;
    CopyLine(TextLines.status, text, std::strlen(text));
    TextLines.statusColour = 4;
    TextLines.statusExpiry = host::GetTickCount() + kDefaultTextLineMs;
    InvalidateStatusLine();
}

void ShowStatusTextIfLocal(const char* text, uint8_t player) {
    if (text && player == LocalPlayerId && ActivePlayerId == LocalPlayerId)
        SetStatusText(text);
}

// Player -1 goes to the status line without a sound, 0 to 7 get their name in front, and other
// numbers print the bare text. The composed line is cut to 255 bytes before wrapping.
void PrintChatMessage(int32_t player, const char* text, bool fromReplayLog) {
    if (!text)
        return;
    if (player == -1) {
        SetStatusText(text);
        return;
    }
    char line[kChatMax];
    uint8_t colour = kChatColour;
    if (player >= kSystemPlayer || player < 0) {
        std::snprintf(line, sizeof line, "%s", text);
    } else {
        char name[kNameMax + 1] = {};
        // A live player chatting while a replay plays back is named by the
        // live game's slots: the slots hold the replay's players.
        const bool live = ReplayPlayback && !fromReplayLog;
        const PlayerSlot& slot = live ? LivePlayerSlots[size_t(player)] : PlayerSlots[size_t(player)];
        uint32_t n = 0;
        // Control bytes are dropped from the name, since a byte of that range carries the colour
        // in the line built below; names from PlayerSlots may keep tabs and line breaks. The end
        // bound covers a name that fills its array without a zero.
        for (const char* c = slot.name; c < std::end(slot.name) && *c && n < kNameMax; ++c) {
            const auto b = uint8_t(*c);
            if (b >= 32 || (!live && (b == '\t' || b == '\n' || b == '\r')))
                name[n++] = *c;
        }
        if (live) {
            std::snprintf(line, sizeof line, "%s: %s", name, text);
        } else {
            const char colourChar = char(player == LocalPlayerId ? kLocalChatColour : kChatColour);
            colour = uint8_t(colourChar);
            const char* prefix = gHooks.teamPrefix ? gHooks.teamPrefix(uint8_t(player)) : nullptr;
            if (prefix)
                std::snprintf(line, sizeof line, "[%s]%s:%c %s", prefix, name, colourChar, text);
            else
                std::snprintf(line, sizeof line, "%s:%c %s", name, colourChar, text);
        }
    }
    PlaySound(kMessageSound);
    AddTextLine(line, colour, host::GetTickCount() + kDefaultTextLineMs, 0);
}

void ExpireTextLines() {
    const uint32_t now = host::GetTickCount();
    for (uint32_t slot = 0; slot < kTextLineCount; ++slot) {
        if (TextLines.lines[slot][0] && Expired(now, TextLines.expiry[slot])) {
            InvalidateRow(RowOfSlot(slot));
            // next stays as it is, so the other lines keep their rows and a gap remains.
            TextLines.lines[slot][0] = 0;
        }
    }
    if (TextLines.status[0] && Expired(now, TextLines.statusExpiry)) {
        TextLines.status[0] = 0;
        InvalidateStatusLine();
    }
}

void ClearFlaggedTextLines() {
    for (uint32_t slot = 0; slot < kTextLineCount; ++slot) {
        if (TextLines.lines[slot][0] && (TextLines.flags[slot] & kTextLineTrigger)) {
            TextLines.lines[slot][0] = 0;
            InvalidateRow(RowOfSlot(slot));
        }
    }
}

void DrawTextLines() {
    if (!FontNormal || !DrawTarget)
        return;
    _FONT* const saved = CurrentFont;
    SelectNormalFont();
    const TextRect savedClip = TextClip;
    const uint8_t savedFormat = TextFormat;
    for (uint32_t row = 0; row < kTextLineCount; ++row) {
        const uint32_t slot = TextLineSlotOfRow(row);
        if (!TextLines.lines[slot][0])
            continue;
        // Must agree with InvalidateRow, or the area marked dirty would not be the one painted.
        const int32_t top = kTop + int32_t(row) * TextLines.lineSpacing;
        FontSetColours(TextLines.colour[slot]);
        TextClip = {int16_t(kLeft), int16_t(top), int16_t(kRight), int16_t(top + TextLines.lineHeight)};
        TextFormat = kTextLeft | kTextNoVertical;
        FontDrawText(TextLines.lines[slot].data(), kLeft, top);
    }
    if (TextLines.status[0]) {
        FontSetColours(TextLines.statusColour);
        TextClip = {int16_t(kLeft), int16_t(kStatusTop), int16_t(kRight),
                    int16_t(kStatusTop + TextLines.lineHeight)};
        TextFormat = kTextCentre | kTextNoVertical;
        FontDrawText(TextLines.status.data(), kLeft, kStatusTop);
    }
    TextClip = savedClip;
    TextFormat = savedFormat;
    if (saved)
        FontSelect(saved);
}

void InstallTextLines() {
    // Each hook set is read, changed in one entry and set again, so that the entries other modules
    // installed survive.
    WindowHooks window = ShellWindowHooksInUse();
    window.printTextLine = PrintTextLine;
    SetShellWindowHooks(window);
    UnitServices services = Services();
    services.printTextLine = PrintTextLineColored;
    SetUnitServices(services);
    UnitPoolHooks pool = UnitPoolHooksInUse();
    pool.showStatusText = SetStatusText;
    SetUnitPoolHooks(pool);
    OrderQueueHooks queue = OrderQueueHooksInUse();
    queue.showStatusTextIfLocal = ShowStatusTextIfLocal;
    SetOrderQueueHooks(queue);
    MapLayerHooks layer = MapLayerHooksInUse();
    layer.drawTextLines = DrawTextLines;
    SetMapLayerHooks(layer);
    MatchHooks hooks = MatchHooksInUse();
    hooks.expireTextLines = ExpireTextLines;
    SetMatchHooks(hooks);
}
