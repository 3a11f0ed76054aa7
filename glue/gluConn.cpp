// The connection screen (see the header).
#include "glue/gluConn.h"

#include "glue/GatewayList.h"
#include "glue/ServiceCallbacks.h"
#include "glue/glues.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KStr.h"
#include "match/MatchSession.h"
#include "match/NetSession.h"
#include "objects/SoundHooks.h"
#include "scenario/GameTemplates.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/grp.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint32_t SelectedProviderId = 0;
uint32_t PreviousProviderId = 0;
uint32_t ConnectNextScreen = kGlueLogin;

namespace {

constexpr const char* kConnectionDialog = "rez\\gluConn.bin";
constexpr uint32_t kMaxShownPlayers = 8;
constexpr uint32_t kTextSize = 128;
constexpr uint32_t kCaptionSize = 255;
constexpr uint32_t kGlueLimitFormat = 104;
constexpr uint32_t kGlueGatewayCaption = 185;
constexpr uint32_t kGatewayPanelEntry = 4;
constexpr uint8_t kInitialProviderIndex = 0;
constexpr uint32_t kConnectionMusic = 22;
// A gateway row: a skin frame as its mark (another on the current row), its
// text 5 pixels right of it in colour 4 (current) or 3.
constexpr uint8_t kGatewayFrame = 144, kGatewayCurrentFrame = 146;
constexpr uint8_t kGatewayColour = 3, kGatewayCurrentColour = 4;
constexpr int32_t kGatewayTextGap = 5;
constexpr uint32_t kGatewayRowText = 259;
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 2}, {3, 3}, {4, 2}, {kConnGatewayPanelId, 0}};
constexpr int16_t kGatewayControls[] = {kConnGatewayListId, kConnGatewayCaptionId, kConnGatewayFrameId};

struct ProviderText {
    uint32_t code;
    uint32_t glueString;
};
constexpr ProviderText kProviderDescriptionTexts[] = {
    {kProviderOnline, 103}, {kProviderModem, 100}, {KNetFourCC("IPXN"), 102},
    {kProviderUdp, 190},    {kProviderCable, 101}, {0, 0},
};

std::vector<TPROVIDER> gProviders;
char gNameText[kTextSize] = {};
char gLimitText[kTextSize] = {};
char gCaptionText[kCaptionSize] = {};
GatewayList gGateways;
bool gGatewaysLoaded = false;

void ShowGatewayControls(_CTRL* dialog, bool show) {
    for (int16_t id : kGatewayControls)
        if (_CTRL* c = DlgFindControl(dialog, id))
            show ? CtrlShow(c) : CtrlHide(c);
}

// The limit line: glue string 104 with one "%u" (or "%d"), else the number.
void FormatLimit(uint32_t maxPlayers) {
    const char* format = GlueString(kGlueLimitFormat);
    // Room for the number after a format without one.
    char work[kTextSize - 12] = {};
    KStrCopy(work, format ? format : "", sizeof work);
    const char* percent = std::strchr(work, '%');
    const bool oneNumber =
        percent && (percent[1] == 'u' || percent[1] == 'd') && !std::strchr(percent + 2, '%');
    if (oneNumber)
        std::snprintf(gLimitText, sizeof gLimitText, work, maxPlayers);
    else
        std::snprintf(gLimitText, sizeof gLimitText, "%s%u", work, maxPlayers);
}

void ShowProviderDetails(_CTRL* list) {
    const uint8_t row = list->list.selection;
    if (row == kListNoSelection || row >= list->list.count)
        return;
    const TPROVIDER* node = FindProviderByName(list->list.itemTexts[row]);
    if (!node)
        return;
    _CTRL* dialog = list->parent;
    if (_CTRL* ok = DlgFindControl(dialog, kConnOkId))
        CtrlEnable(ok);
    PreviousProviderId = SelectedProviderId;
    SelectedProviderId = node->id;
    KStrCopy(gNameText, node->name, sizeof gNameText);
    FormatLimit(node->maxPlayers);
    GluSetItemText(dialog, kConnNameId, gNameText);
    GluSetItemText(dialog, kConnDescriptionId, node->displayText);
    GluSetItemText(dialog, kConnLimitId, gLimitText);
    CtrlMarkRedraw(list);
    if (SelectedProviderId == kProviderOnline) {
        GluSlideEntry(kGatewayPanelEntry, dialog, true);
    } else if (PreviousProviderId == kProviderOnline) {
        GluSlideEntry(kGatewayPanelEntry, dialog, false);
        ShowGatewayControls(dialog, false);
    }
}

void FillProviderList(_CTRL* list) {
    list->flags |= kListSuspended;
    for (const TPROVIDER& p : gProviders)
        ListBoxAddString(p.name, list, 0);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    if (list->list.count > kInitialProviderIndex) {
        CtrlSendUserMsg(kMsgSetValue, kInitialProviderIndex, list);
        ListBoxSelect(kInitialProviderIndex, list);
    }
    ShowProviderDetails(list);
}

uint32_t ProviderListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                if (_CTRL* ok = DlgFindControl(list->parent, kConnOkId))
                    ok->flags |= kCtrlDisabled;
                FillProviderList(list);
                if (_CTRL* ok = DlgFindControl(list->parent, kConnOkId))
                    CtrlMarkRedraw(ok);
                break;
            case kMsgOpen:
                list->flags |= kCtrlNoFocusOutline;
                break;
            case kMsgSetValue: {
                ListBoxProc(list, event);
                ShowProviderDetails(list);
                return 1;
            }
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

void FillGatewayList(_CTRL* list) {
    list->list.drawItem = DrawGatewayItem;
    list->flags |= kListSuspended;
    GwLoad(gGateways);
    gGatewaysLoaded = true;
    for (uint32_t n = 1; n <= gGateways.count; ++n)
        ListBoxAddString(GwGetName(n, gGateways), list, kItemOwnsText);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    const auto row = uint8_t(gGateways.selected - 1);
    if (row < list->list.count || row == kListNoSelection) {
        CtrlSendUserMsg(kMsgSetValue, row, list);
        ListBoxSelect(row, list);
    }
}

// The gateway row chosen is stored when the list closes, whatever ended
// the screen.
void ConnStoreGateway(uint32_t row) {
    if (gGatewaysLoaded && !gGateways.data.empty() && row < gGateways.count) {
        gGateways.selected = row >= 98 ? kGatewayMaxSelection : row + 1;
        gGateways.dirty = 1;
    }
    GwRelease(gGateways);
    gGatewaysLoaded = false;
}

uint32_t GatewayListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                FillGatewayList(list);
                break;
            case kMsgDestroy:
                ConnStoreGateway(list->list.count ? list->list.selection : kListNoSelection);
                ListBoxProc(list, event);
                return 1;
            case kMsgOpen:
                list->flags |= kCtrlNoFocusOutline | 0x10000;
                break;
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

// The menus' track, unless a track plays already (the main menu's goes on).
void PlayConnectionMusic() {
    const SoundHooks& sound = SoundHooksInUse();
    if (sound.musicPlaying && sound.musicPlaying())
        return;
    KCallHook(sound, &SoundHooks::playMusicTrack, kConnectionMusic);
}

void ConnOnInit(_CTRL* dialog) {
    CloseNetProvider(0);
    NetProviderId = kNoNetProvider;
    SelectedProviderId = 0;
    PreviousProviderId = 0;
    KStrCopy(gCaptionText, GlueString(kGlueGatewayCaption) ? GlueString(kGlueGatewayCaption) : "",
             sizeof gCaptionText);
    GluSetItemText(dialog, kConnGatewayCaptionId, gCaptionText);
    FreeProviderNodes();
    KNetEnumProviders(nullptr, OnEnumProvider);
    PlayConnectionMusic();
    // The join and create screens read the game templates, afresh: the
    // list is emptied first, or every visit would add each template again.
    ClearGameTemplates();
    LoadGameTemplates();
}

uint32_t ConnectionScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            static const CtrlProc kHandlers[kConnControlCount] = {
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                ProviderListProc,
                nullptr,
                nullptr,
                nullptr,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
                nullptr,
                GatewayListProc,
                nullptr,
                nullptr,
            };
            GluSetupControlSlide(std::size(kSlides), kSlides, dialog, 0);
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            return DlgDialogProc(dialog, event);
        }
        case kMsgOpened:
            ConnOnInit(dialog);
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy: {
            const uint32_t taken = DlgDialogProc(dialog, event);
            FreeProviderNodes();
            return taken;
        }
        case kMsgClick:
            if (DlgResult == kConnOkId) {
                if (!ConnOnOk())
                    return 1;
                DlgResult = kConnOkId;
            }
            return GluStartControlSlide(dialog);
        case kMsgSlideDone:
            // The gateway controls belong to the online service only.
            ShowGatewayControls(dialog, SelectedProviderId == kProviderOnline);
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

} // namespace

const std::vector<TPROVIDER>& ConnectionProviders() {
    return gProviders;
}

uint32_t ProviderDescriptionText(uint32_t providerCode) {
    for (const ProviderText& p : kProviderDescriptionTexts) {
        if (p.code == 0)
            break;
        if (p.code == providerCode)
            return p.glueString;
    }
    return 0;
}

uint32_t OnEnumProvider(uint32_t id, const char* name, const char* description, const NETCAPS* caps) {
    TPROVIDER node;
    node.flags = caps ? caps->flags & 2 : 0;
    node.id = id;
    node.maxPlayers = std::min(caps ? caps->maxPlayers : 0, kMaxShownPlayers);
    KStrCopy(node.name, name ? name : "", sizeof node.name);
    KStrCopy(node.description, description ? description : "", sizeof node.description);
    gProviders.push_back(node);
    // The texts point into the nodes, so they are set once the vector stands.
    for (TPROVIDER& p : gProviders) {
        const uint32_t text = ProviderDescriptionText(p.id);
        p.displayText = text ? GlueString(text) : p.description;
    }
    return 1;
}

void FreeProviderNodes() {
    gProviders.clear();
}

const TPROVIDER* FindProviderByName(const char* rowText) {
    if (!rowText)
        return nullptr;
    for (const TPROVIDER& p : gProviders)
        if (std::strcmp(p.name, rowText) == 0)
            return &p;
    return nullptr;
}

void DrawGatewayItem(_CTRL* list, uint32_t index, const GdsRect& row, int32_t, int32_t) {
    const CtrlListFields& l = list->list;
    if (index >= l.count)
        return;
    const bool current = index == l.selection;
    const uint8_t frame = current ? kGatewayCurrentFrame : kGatewayFrame;
    int32_t frameWidth = 0;
    _GDSBITMAP picture{};
    int16_t frameX = 0, frameY = 0;
    if (SkinGrp && GrpGetFrame(frame, &picture, SkinGrp, &frameX, &frameY, nullptr, nullptr)) {
        const int32_t top = row.top + (row.bottom - row.top + 1 - int32_t(picture.height)) / 2;
        DrawDialogFrameTile(row, frame, row.left, top, kCtrlFlagTransparent);
        frameWidth = picture.width;
    }
    FontSetColours(current ? kGatewayCurrentColour : kGatewayColour);
    TextFormat = kTextLeft | kTextNoVertical;
    const int32_t left = row.left + frameWidth + kGatewayTextGap;
    char shown[kGatewayRowText + 1] = {};
    KStrCopy(shown, l.itemTexts[index] ? l.itemTexts[index] : "", sizeof shown);
    const int32_t fits = FontFitText(shown, row.right - left + 1);
    shown[std::clamp<int32_t>(fits, 0, int32_t(kGatewayRowText))] = 0;
    TextClip = {int16_t(left), row.top, row.right, row.bottom};
    FontDrawText(shown, left, row.top);
}

bool ConnOnOk() {
    if (SelectedProviderId == kProviderOnline) {
        // The online service's screens bind the provider themselves.
        ConnectNextScreen = kGlueService;
        return true;
    }
    if (!InitNetProvider(SelectedProviderId))
        return false; // the session has shown why
    ConnectNextScreen = kGlueLogin;
    return true;
}

uint32_t ConnectionScreenExit(int32_t control) {
    return control == kConnOkId ? ConnectNextScreen : kGlueMainMenu;
}

bool SelectNetProvider(uint32_t providerId) {
    if (providerId != kProviderOnline)
        return InitNetProvider(providerId);
    // The service's screens draw over a faded screen with their own
    // palette; the menu screen after them loads its palette set again.
    GluFadeOut();
    GluCurrentPaletteSet = -1;
    LoadServiceResources();
    if (InitNetProvider(providerId))
        return true;
    FreeServiceResources();
    return false;
}

void RunConnectionScreen() {
    MultiplayerGame = true;
    _CTRL* dialog = GluLoadScreenDialog(kConnectionDialog);
    const int32_t result = DlgRunModal(dialog, ConnectionScreenProc);
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll) {
        GlueScreenId = ConnectionScreenExit(result);
        if (GlueScreenId == kGlueService) {
            if (const auto fade = SoundHooksInUse().stopMusicWithFade)
                fade();
            if (!SelectNetProvider(kProviderOnline))
                GlueScreenId = kGlueConnection;
        }
        if (GlueScreenId == kGlueMainMenu)
            MultiplayerGame = false;
    }
    GluLeaveScreen();
}
