// The replay panel's progress, clock and speed texts.
#include "console/ReplayPanel.h"

#include "shell/dlg/dlgevent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns the playback state and the string table's texts into the contents of four controls on the
// card dialog. ShowReplayPanel works out the percent for the bar, then formats the caption, clock
// and speed into three static buffers and passes each to its control. The formatting functions
// keep no state and write through the pointers or references they are given. Each call of
// ShowReplayPanel rewrites the same buffers.
constexpr uint32_t kFrameLengthsMs[kReplayGameSpeeds] = {167, 111, 83, 67, 56, 48, 42};
constexpr uint8_t kCaptionColour = 3;
constexpr uint32_t kTextBytes = 100;

char CaptionText[kTextBytes] = {};
char ClockText[kTextBytes] = {};
char SpeedText[kTextBytes] = {};

void SetControlText(_CTRL* dialog, int16_t id, char* text) {
    if (_CTRL* c = DlgFindControl(dialog, id)) {
        CtrlSetText(c, text);
        CtrlShow(c);
    }
}

} // namespace

uint32_t ReplayProgressPercent(uint32_t frame, uint32_t endFrame) {
    if (endFrame == 0)
        return 0;
    // The product is taken in 64 bits because frame * 100 passes 32 bits from frame 42949673 on.
    // The min holds a frame beyond the end at 100; frame 4500 of 6000 gives 75.
    return uint32_t(std::min<uint64_t>(uint64_t(frame) * 100 / endFrame, 100));
}

bool ReplayFrameLength(uint8_t speed, uint32_t& ms) {
    if (speed >= kReplayGameSpeeds)
        return false;
    ms = kFrameLengthsMs[speed];
    return true;
}

void FormatReplayClock(uint32_t frame, uint8_t headerSpeed, char* out, uint32_t size) {
    // Preset to the fastest length, 42 ms. ReplayFrameLength leaves it untouched for a speed past
    // the table, so its result needs no check here.
    uint32_t length = kFrameLengthsMs[kReplayGameSpeeds - 1];
    ReplayFrameLength(headerSpeed, length);
    // At header speed 6, frame 100000 is 4200000 ms, shown as 1:10:00.
    const uint64_t ms = uint64_t(frame) * length;
    const uint64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60;
    if (h)
        std::snprintf(out, size, "%u:%02u:%02u", unsigned(h), unsigned(m), unsigned(s));
    else
        std::snprintf(out, size, "%02u:%02u", unsigned(m), unsigned(s));
}

bool FormatTakes(const char* format, const char* kinds) {
    if (!format || !kinds)
        return false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        // Steps to the character after the percent sign. A format that ends in a lone percent sign
        // lands on the terminator and fails the test below, before the loop can step past the end.
        // Widths such as %5d fail there too.
        ++p;
        if (*p == '%')
            continue;
        if (*p != *kinds || (*p != 's' && *p != 'd'))
            return false;
        ++kinds;
    }
    // Kinds left over mean that the format takes too few arguments.
    return *kinds == 0;
}

void FormatReplaySpeed(const ReplayPanelState& state, const ReplayPanelTexts& texts, char* out,
                       uint32_t size) {
    if (state.paused) {
        std::snprintf(out, size, "%s", state.blinkPhase ? texts.pausedText : "");
        return;
    }
    // A speed past the table is read as the last one, 6, so the name lookup stays in range.
    const uint8_t speed = std::min<uint8_t>(state.gameSpeed, kReplayGameSpeeds - 1);
    const char* name = texts.speedNames[speed] ? texts.speedNames[speed] : "";
    char multiplier[16] = {};
    if (state.multiplier > 1)
        std::snprintf(multiplier, sizeof(multiplier), " %s %u", state.gameSpeed > 2 ? "x" : "/",
                      unsigned(std::min<uint32_t>(state.multiplier, 999)));
    std::snprintf(out, size, "%s %s%s", texts.speedWord, name, multiplier);
}

void ShowReplayPanel(_CTRL* cardDialog, const ReplayPanelState& state, const ReplayPanelTexts& texts) {
    if (_CTRL* bar = DlgFindControl(cardDialog, kReplayProgressId)) {
        // The bar's value (percent) lives in the control's user value, the
        // one field every control type has.
        bar->userValue = ReplayProgressPercent(state.frame, state.endFrame);
        CtrlShow(bar);
        CtrlMarkRedraw(bar);
    }
    std::snprintf(CaptionText, sizeof(CaptionText), "%c%s", char(kCaptionColour), texts.caption);
    SetControlText(cardDialog, kReplayCaptionId, CaptionText);
    char clock[32] = {};
    FormatReplayClock(state.frame, state.headerSpeed, clock, sizeof(clock));
    // The format comes from a string table: used only when it takes the
    // one text it is given.
    const char* format = FormatTakes(texts.clockFormat, "s") ? texts.clockFormat : "%s";
    std::snprintf(ClockText, sizeof(ClockText), format, clock);
    SetControlText(cardDialog, kReplayClockId, ClockText);
    FormatReplaySpeed(state, texts, SpeedText, sizeof(SpeedText));
    SetControlText(cardDialog, kReplaySpeedId, SpeedText);
}
