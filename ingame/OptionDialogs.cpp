// The options menu and its option dialogs.
#include "ingame/OptionDialogs.h"

#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "ingame/InputMode.h"
#include "ingame/VideoOptions.h"
#include "match/CommandStream.h"
#include "match/ReplayFile.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/SoundHooks.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/scrlbar.h"
#include "shell/gds/palette.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <optional>

namespace {

// Runs the options menu and its speed, sound, video and network dialogs. Their messages go through
// SubDialogProc, which takes a snapshot, sets up the controls, passes on ticks and calls the
// dialog's own closing step. Many settings change while the dialog is still open, so Cancel works
// by writing saved values back. CpuThrottle and the video settings lie outside the option words
// and have copies of their own, made before their dialog opens. Game speed and latency leave as
// queued commands on OK. Each closing step calls ApplyOrRevertOptions before it returns to the
// options menu.
constexpr const char* kOptionsMenuFile = "rez\\options.bin";
enum : int16_t { kSpeedButton = 1, kSoundButton = 2, kVideoButton = 3, kNetworkButton = 4 };
enum : int16_t { kGameSpeedSlider = 1, kMouseScrollSlider = 2, kKeyScrollSlider = 3, kThrottleBox = 4 };
enum : int16_t { kMusicSlider = 1, kSfxSlider = 2 };
enum : int16_t { kGammaSlider = 1, kColourCycleBox = 2, kFirstPortraitOption = 3 };
constexpr uint32_t kSliderLookFlag = 0x2000000;
constexpr uint32_t kMaxSpeed = 6;

struct Snapshot {
    OptionWords words{};
    // Zero means idle. A new snapshot starts out counting, so the first countdown runs without any
    // slider being moved.
    uint8_t countdown = kApplyCountdown;
};
std::optional<Snapshot> gSnapshot;
// CpuThrottle is not one of the option words, so Cancel takes it back from here.
uint32_t gThrottleSnapshot = 0;
struct VideoSnapshot {
    int32_t gamma = kGammaDefault;
    uint32_t portraits = kUnitPortraitsMax;
    uint32_t cycling = 1;
};
VideoSnapshot gVideoSnapshot;

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

// Returning a reference lets the same call read and write the speed that counts in this kind of
// game.
uint32_t& MouseScroll() {
    return MultiplayerGame ? MultiplayerMouseScrollSpeed : MouseScrollSpeed;
}

uint32_t& KeyScroll() {
    return MultiplayerGame ? MultiplayerKeyScrollSpeed : KeyScrollSpeed;
}

bool SoundRuns() {
    const auto ready = SoundHooksInUse().soundReady;
    return ready && ready();
}

void ApplyVolumes() {
    if (const auto apply = SoundHooksInUse().applySoundVolumes)
        apply();
}

int32_t SliderValue(_CTRL* dialog, int16_t id) {
    const _CTRL* bar = DlgFindControl(dialog, id);
    return bar ? bar->scroll.value : 0;
}

void BackToOptionsMenu(_CTRL* dialog) {
    ReturnToParentMenu(dialog, kOptionsMenuFile, OnOptionsMenuButton);
}

// The range goes in before the value, and the value is clamped to it: 9 in a range of 0 to 6
// becomes 6. An unsigned setting too large for int32_t arrives negative and ends at the minimum.
// The dialog's address is kept in userValue for callbacks that look up other controls of the
// dialog.
void SetUpSlider(_CTRL* bar, int32_t minimum, int32_t maximum, int16_t bigStep, int32_t value,
                 ScrollChangeFn onChange) {
    ScrollBarSetRange(maximum, minimum, bar);
    bar->scroll.step = bigStep;
    bar->userValue = reinterpret_cast<uintptr_t>(CtrlDialogOf(bar));
    bar->scroll.onChange = onChange;
    ScrollBarSetValue(std::clamp(value, minimum, maximum), bar);
}

// A countdown still running is left alone, so a long drag takes effect repeatedly on the way and
// not just after the last move.
void RestartApplyCountdown(uintptr_t, _CTRL*) {
    if (gSnapshot && gSnapshot->countdown == 0)
        gSnapshot->countdown = kApplyCountdown;
}

// The game speed slider shares this callback, yet its value is not read here; it goes out on OK.
void ReadScrollSpeeds(uintptr_t dialog, _CTRL*) {
    _CTRL* const d = reinterpret_cast<_CTRL*>(dialog);
    MouseScroll() = uint32_t(SliderValue(d, kMouseScrollSlider));
    KeyScroll() = uint32_t(SliderValue(d, kKeyScrollSlider));
}

void ReadVolumeSliders(_CTRL* dialog) {
    MusicVolume = uint32_t(SliderValue(dialog, kMusicSlider));
    SfxVolume = uint32_t(SliderValue(dialog, kSfxSlider));
}

} // namespace

// Cancel restores the snapshot (a replay keeps its speed); OK makes the
// return close the chain. Then the options are applied.
void ApplyOrRevertOptions() {
    // Needs the snapshot, which is freed at the dialog's destroy message; the closing steps run at
    // the click, while it still exists.
    if (DlgResult == kCtrlIdCancel && gSnapshot) {
        // The snapshot holds GameSpeed too, so writing it back would undo a speed change made
        // during playback.
        const uint32_t speed = GameSpeed;
        WriteOptionWords(gSnapshot->words);
        if (ReplayPlayback)
            GameSpeed = speed;
    } else {
        MenuDepth = 1;
    }
    if (AppMode == kAppModeInMatch)
        SetDefaultInputMode();
    // Runs on both paths: volumes tried out in the dialog are already in use and have to follow
    // the restored words.
    ApplyVolumes();
}

void TakeOptionsSnapshot() {
    gSnapshot = Snapshot{ReadOptionWords(), kApplyCountdown};
}

void FreeOptionsSnapshot() {
    gSnapshot.reset();
}

namespace {

void InitOptionSubDialog(_CTRL* dialog) {
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    TakeOptionsSnapshot();
    DlgMarkDefaultButton(dialog, 3, kInGameButtonLook);
    DlgMarkCancelButton(dialog, 5, kInGameButtonLook);
    // Counts this dialog as one level deeper; ApplyOrRevertOptions sets the depth to 1 on OK.
    ++MenuDepth;
}

// The countdown of the sound and video dialogs: the change is applied five
// ticks after the first move of a burst.
bool CountdownElapsed() {
    if (!gSnapshot || gSnapshot->countdown == 0)
        return false;
    // True on the one tick that reaches 0: from 5, the fifth call reports it, and later calls stay
    // false until the countdown is restarted.
    return --gSnapshot->countdown == 0;
}

using DoneFn = void (*)(_CTRL* dialog);
using InitControlsFn = void (*)(_CTRL* dialog);
using TickFn = void (*)(_CTRL* dialog);

// The four dialogs differ in the functions they pass in. Opening and tick messages go on to
// InGameInputRule afterwards, while a click and the destroy message end here. `tick` may be null,
// the other two may not.
uint32_t SubDialogProc(_CTRL* dialog, _EVENT* event, InitControlsFn initControls, DoneFn done, TickFn tick) {
    if (IsUserMessage(event, kMsgOpened)) {
        InitOptionSubDialog(dialog);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgOpen)) {
        initControls(dialog);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgDestroy)) {
        FreeOptionsSnapshot();
        InGameDialogDestroy(dialog, event);
        return 1;
    }
    if (IsUserMessage(event, kMsgClick)) {
        done(dialog);
        return 1;
    }
    if (event->type == uint16_t(EventType::Tick) && tick)
        tick(dialog);
    return InGameInputRule(dialog, event);
}

// Speed dialog.
uint32_t SpeedSliderProc(_CTRL* bar, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpen))
        bar->flags |= kSliderLookFlag;
    if (IsUserMessage(event, kMsgOpened)) {
        // During playback the slider shows the speed recorded in the replay's header, not the
        // current one.
        const uint32_t recorded = ReplayHeaderRecord.settings.speed;
        switch (bar->id) {
            case kGameSpeedSlider:
                SetUpSlider(bar, 0, kMaxSpeed, 1, int32_t(ReplayPlayback ? recorded : GameSpeed),
                            ReadScrollSpeeds);
                // The disabled flag matters again on OK: OnSpeedDialogDone queues no speed command
                // for a disabled slider.
                if (MultiplayerGame || ReplayPlayback)
                    CtrlDisable(bar);
                break;
            case kMouseScrollSlider:
                SetUpSlider(bar, 0, kMaxSpeed, 1, int32_t(MouseScroll()), ReadScrollSpeeds);
                break;
            case kKeyScrollSlider:
                SetUpSlider(bar, 0, kMaxSpeed, 1, int32_t(KeyScroll()), ReadScrollSpeeds);
                break;
            default:
                break;
        }
    }
    return ScrollBarProc(bar, event);
}

// A check box showing a 0-or-1 setting: a click toggles it.
uint32_t SettingBoxProc(_CTRL* box, _EVENT* event, uint32_t& setting) {
    if (IsUserMessage(event, kMsgClick)) {
        // Takes effect at once, so Cancel depends on the copy the options menu made before the
        // dialog opened. Any nonzero value counts as on and turns into 0.
        setting = setting ? 0 : 1;
        box->button.checked = setting;
        CtrlMarkRedraw(box);
        return 1;
    }
    if (IsUserMessage(event, kMsgOpen))
        box->button.checked = setting ? 1 : 0;
    return CheckBoxProc(box, event);
}

uint32_t ThrottleCheckProc(_CTRL* box, _EVENT* event) {
    return SettingBoxProc(box, event, CpuThrottle);
}

void InitSpeedControls(_CTRL* dialog) {
    // The order follows the control ids: sliders 1 to 3, then box 4. The count passed below has to
    // match the array.
    const CtrlProc procs[] = {SpeedSliderProc, SpeedSliderProc, SpeedSliderProc, ThrottleCheckProc};
    DlgSetControlProcs(dialog, 4, procs);
}

void OnSpeedDialogDone(_CTRL* dialog) {
    // The new speed is queued as a command instead of being written to GameSpeed here.
    if (DlgResult == kCtrlIdDefault) {
        const _CTRL* speed = DlgFindControl(dialog, kGameSpeedSlider);
        if (speed && !(speed->flags & kCtrlDisabled))
            QueueGameSpeedCommand(uint8_t(speed->scroll.value));
    } else {
        CpuThrottle = gThrottleSnapshot;
    }
    ApplyOrRevertOptions();
    BackToOptionsMenu(dialog);
}

// Sound dialog.
uint32_t SoundBitOf(int16_t id) {
    // An id without an option gives 0, and flipping 0 changes nothing in OptionFlags.
    switch (id) {
        case 3:
            return OPTION_UNIT_SPEECH;
        case 4:
            return OPTION_UNIT_NOISE;
        case 5:
            return OPTION_BUILDING_NOISE;
        case 6:
            return OPTION_TRIGGER_TEXT;
        default:
            return 0;
    }
}

uint32_t VolumeSliderProc(_CTRL* bar, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpen))
        bar->flags |= kSliderLookFlag;
    if (IsUserMessage(event, kMsgOpened)) {
        SetUpSlider(bar, 0, 100, 10, int32_t(bar->id == kMusicSlider ? MusicVolume : SfxVolume),
                    RestartApplyCountdown);
        if (!SoundRuns())
            CtrlDisable(bar);
    }
    return ScrollBarProc(bar, event);
}

uint32_t SoundOptionCheckProc(_CTRL* box, _EVENT* event) {
    const uint32_t bit = SoundBitOf(box->id);
    if (IsUserMessage(event, kMsgOpened)) {
        box->userValue = bit;
        box->button.checked = (OptionFlags & bit) ? 1 : 0;
        // The speech and noise boxes, 3 to 5, need running sound; the trigger text box, 6, stays
        // usable without it.
        if (box->id <= 5 && !SoundRuns())
            CtrlDisable(box);
    }
    if (IsUserMessage(event, kMsgClick)) {
        OptionFlags ^= bit;
        box->button.checked = (OptionFlags & bit) ? 1 : 0;
        CtrlMarkRedraw(box);
        RestartApplyCountdown(0, box);
        return 1;
    }
    return CheckBoxProc(box, event);
}

void InitSoundControls(_CTRL* dialog) {
    const CtrlProc procs[] = {VolumeSliderProc,     VolumeSliderProc,     SoundOptionCheckProc,
                              SoundOptionCheckProc, SoundOptionCheckProc, SoundOptionCheckProc};
    DlgSetControlProcs(dialog, 6, procs);
}

void SoundTick(_CTRL* dialog) {
    if (!CountdownElapsed())
        return;
    ReadVolumeSliders(dialog);
    ApplyVolumes();
}

void OnSoundDialogDone(_CTRL* dialog) {
    // Comes before the revert, so that on Cancel the snapshot overwrites what the sliders say. In
    // the other order the moved sliders would win.
    ReadVolumeSliders(dialog);
    ApplyOrRevertOptions();
    BackToOptionsMenu(dialog);
}

// Video dialog.
void SetGamma(int32_t value) {
    // A value out of range becomes the default, not the nearest limit.
    Gamma = value >= kGammaMin && value <= kGammaMax ? value : kGammaDefault;
    PaletteApply();
}

uint32_t GammaSliderProc(_CTRL* bar, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpen))
        bar->flags |= kSliderLookFlag;
    if (IsUserMessage(event, kMsgOpened))
        SetUpSlider(bar, kGammaMin, kGammaMax, 10, Gamma, RestartApplyCountdown);
    return ScrollBarProc(bar, event);
}

uint32_t ColorCycleCheckProc(_CTRL* box, _EVENT* event) {
    return SettingBoxProc(box, event, ColourCyclingEnabled);
}

uint32_t PortraitOptionProc(_CTRL* button, _EVENT* event) {
    // Buttons 3, 4 and 5 stand for the settings 0, 1 and 2.
    if (IsUserMessage(event, kMsgOpen))
        button->button.checked = uint32_t(button->id - kFirstPortraitOption) == UnitPortraits ? 1 : 0;
    if (IsUserMessage(event, kMsgClick)) {
        UnitPortraits = button->id == 3 ? 0 : button->id == 4 ? 1 : kUnitPortraitsMax;
        OptionButtonSelect(button);
        CtrlMarkRedraw(button);
        return 1;
    }
    return OptionButtonProc(button, event);
}

void InitVideoControls(_CTRL* dialog) {
    const CtrlProc procs[] = {GammaSliderProc, ColorCycleCheckProc, PortraitOptionProc, PortraitOptionProc,
                              PortraitOptionProc};
    DlgSetControlProcs(dialog, 5, procs);
}

void VideoTick(_CTRL* dialog) {
    if (!CountdownElapsed())
        return;
    const int32_t value = SliderValue(dialog, kGammaSlider);
    // Spares a PaletteApply when the slider stands where the gamma already is.
    if (value != Gamma)
        SetGamma(value);
}

void OnVideoDialogDone(_CTRL* dialog) {
    // Anything but OK counts as cancelling. These three settings are not option words, so the
    // revert below does not reach them; SetGamma also renews the palette.
    if (DlgResult != kCtrlIdDefault) {
        ColourCyclingEnabled = gVideoSnapshot.cycling;
        SetGamma(gVideoSnapshot.gamma);
        UnitPortraits = std::min(gVideoSnapshot.portraits, kUnitPortraitsMax);
    }
    ApplyOrRevertOptions();
    BackToOptionsMenu(dialog);
}

// Network dialog.
uint32_t LatencyOptionProc(_CTRL* button, _EVENT* event) {
    // Button 1 stands for a latency of 0. The choice stays in the buttons until OK, so Cancel has
    // no latency to undo.
    if (IsUserMessage(event, kMsgOpen))
        button->button.checked = uint32_t(button->id - 1) == ExtraLatency ? 1 : 0;
    return OptionButtonProc(button, event);
}

void InitNetworkControls(_CTRL* dialog) {
    const CtrlProc procs[] = {LatencyOptionProc, LatencyOptionProc, LatencyOptionProc};
    DlgSetControlProcs(dialog, 3, procs);
}

void OnNetworkDialogDone(_CTRL* dialog) {
    if (DlgResult == kCtrlIdDefault) {
        for (int16_t id = 1; id <= 3; ++id) {
            const _CTRL* button = DlgFindControl(dialog, id);
            if (button && button->button.checked) {
                // With button 3 checked the command carries 2.
                const uint8_t command[] = {kCmdSetLatency, uint8_t(id - 1)};
                QueueCommand(command, sizeof command);
            }
        }
    }
    ApplyOrRevertOptions();
    BackToOptionsMenu(dialog);
}

} // namespace

// The order is an agreement with WriteOptionWords, which picks the values by index; a new word
// needs the same place in both.
OptionWords ReadOptionWords() {
    return {GameSpeed,
            MouseScrollSpeed,
            KeyScrollSpeed,
            MusicVolume,
            SfxVolume,
            TipNumber,
            OptionFlags,
            MultiplayerMouseScrollSpeed,
            MultiplayerKeyScrollSpeed};
}

void WriteOptionWords(const OptionWords& w) {
    GameSpeed = w[0];
    MouseScrollSpeed = w[1];
    KeyScrollSpeed = w[2];
    MusicVolume = w[3];
    SfxVolume = w[4];
    TipNumber = w[5];
    OptionFlags = w[6];
    MultiplayerMouseScrollSpeed = w[7];
    MultiplayerKeyScrollSpeed = w[8];
}

void OpenOptionsMenu() {
    // Set before the menu opens, so that its handler is in place when the first button is pressed.
    MenuActivateHandler = OnOptionsMenuButton;
    OpenModelessDialog(kOptionsMenuFile, InGameMenuProc);
}

void SetUpOptionsMenu(_CTRL* dialog) {
    if (!MultiplayerGame)
        if (_CTRL* network = DlgFindControl(dialog, kNetworkButton))
            CtrlHide(network);
}

void OnOptionsMenuButton(_CTRL* dialog) {
    // Cleared before the branches, since going back hands over a new handler that a later clearing
    // could wipe out.
    MenuActivateHandler = nullptr;
    switch (DlgResult) {
        case kCtrlIdCancel:
            ReturnToParentMenu(dialog, "rez\\gamemenu.bin", OnGameMenuButton);
            return;
        case kSpeedButton:
            // Copied while the setting is still untouched. The sound dialog needs no such copy, as
            // its volumes and flags are option words.
            gThrottleSnapshot = CpuThrottle;
            OpenModelessDialog("rez\\spd_dlg.bin", SpeedDialogProc);
            return;
        case kSoundButton:
            OpenModelessDialog("rez\\snd_dlg.bin", SoundDialogProc);
            return;
        case kVideoButton:
            gVideoSnapshot = {Gamma, UnitPortraits, ColourCyclingEnabled};
            OpenModelessDialog("rez\\video.bin", VideoDialogProc);
            return;
        case kNetworkButton:
            OpenModelessDialog("rez\\netdlg.bin", NetworkDialogProc);
            return;
        default:
            return;
    }
}

uint32_t SpeedDialogProc(_CTRL* dialog, _EVENT* event) {
    return SubDialogProc(dialog, event, InitSpeedControls, OnSpeedDialogDone, nullptr);
}

uint32_t SoundDialogProc(_CTRL* dialog, _EVENT* event) {
    return SubDialogProc(dialog, event, InitSoundControls, OnSoundDialogDone, SoundTick);
}

uint32_t VideoDialogProc(_CTRL* dialog, _EVENT* event) {
    return SubDialogProc(dialog, event, InitVideoControls, OnVideoDialogDone, VideoTick);
}

uint32_t NetworkDialogProc(_CTRL* dialog, _EVENT* event) {
    return SubDialogProc(dialog, event, InitNetworkControls, OnNetworkDialogDone, nullptr);
}

// The pointer is valid until the snapshot is freed or taken anew, so it must not be kept past the
// dialog's end.
const OptionWords* OptionsSnapshotWords() {
    return gSnapshot ? &gSnapshot->words : nullptr;
}

// 0 means either that no snapshot exists or that its countdown has run out.
uint8_t OptionsApplyCountdown() {
    return gSnapshot ? gSnapshot->countdown : 0;
}
