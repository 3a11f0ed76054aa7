// The profile dialogs over host controls. The key and value lists are the
// provider's; the dialog reads them within the count it is given and stops
// at the first missing or empty key.
#include "glue/ServiceProfiles.h"

#include "glue/ServiceCanvas.h"
#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "glue/ServiceProfileCard.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostControls.h"
#include "host/HostProcess.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlg.h"
#include "match/LeagueSupport.h"
#include "objects/SoundHooks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <vector>

// Runs the modal profile dialog, either editable or read-only, and decides which web links may be
// opened. ShowServiceProfile puts the request into the single gProfile record and starts the
// dialog; ProfileDlgProc then fills the controls, draws the card and, on OK, hands changed texts
// to the write-back function. The statistics pass through gValues, which the card drawing reads
// through ProfileValues. Since both are shared globals, one profile is handled at a time, and the
// provider's lists must stay valid until the dialog has ended.
uint32_t ProfileLeagueFlag = 0;

namespace {

constexpr uint32_t kClickSound = 167;
// Our own glue string: the question before a link of another user opens.
constexpr uint32_t kGlueConfirmLink = 211;
constexpr uint32_t kNoBrowserText = 1205, kNoBrowserCaption = 1206;
constexpr uint32_t kStyleOkCancelQuestion = 0x21, kStyleOkWarning = 0x30;
constexpr std::string_view kLinkStart = "http://";
constexpr uint32_t kTextRows = 4;

// The text rows: their controls and longest texts.
struct TextField {
    uint32_t control;
    uint32_t longest;
};
// Indexed by the row from ProfileRowOfKey, so the order here must follow the first four keys of
// the service's key list.
constexpr TextField kTextFields[kTextRows] = {
    {kProfileSex, 8}, {kProfileAge, 4}, {kProfileLocation, 40}, {kProfileDescription, 200}};

// The two lists are borrowed pointers. The card pixels and the artwork are owned here and must
// outlive their use by the open dialog, so the record is cleared only after the modal call
// returns.
struct Profile {
    host::WindowHandle window = 0;
    std::string userName;
    uint32_t keyCount = 0;
    const char* const* keys = nullptr;
    const char* const* values = nullptr;
    ProfileWriteBackFn writeBack = nullptr;
    std::vector<uint8_t> card;
    ServiceDialogArt art;
};
Profile gProfile;
// Outlives the dialog, and StoreProfileValues replaces all of it at each call. Rows without a
// value then hold "0".
std::array<std::string, kProfileFieldCount> gValues;

host::WindowHandle Item(uint32_t id) {
    return host::GetDlgItem(gProfile.window, id);
}

void PlayClick() {
    if (const auto play = SoundHooksInUse().playInterfaceSound)
        play(kClickSound);
}

// The keys given, up to the first missing or empty one.
uint32_t GivenKeys(uint32_t count, const char* const* keys, const char* const* values) {
    if (!keys || !values)
        return 0;
    // The count caps the walk even when no empty key follows. With a count of 5 and an empty third
    // key the result is 2. Single values may be null; the callers check each one.
    uint32_t given = 0;
    while (given < count && keys[given] && keys[given][0])
        ++given;
    return given;
}

void AttachCard(host::WindowHandle control, int32_t width, int32_t height) {
    const RECT source{0, 0, width, height};
    KDlgSetBitmap(control, 0, nullptr, 0, KDLG_USAGE_BACKGROUND, gProfile.card.data(), &source, width, height,
                  -1);
}

// In a league whose flag the provider set, the statistics go on the
// league's picture; without that picture the card stays empty.
void ShowLeagueCard(host::WindowHandle control) {
    gProfile.card = LoadLeaguePicture();
    // Also catches a picture that failed to load. Drawing into a smaller buffer would write past
    // its end.
    if (gProfile.card.size() < size_t(kLeaguePictureWidth) * kLeaguePictureHeight)
        return;
    DrawProfileStats(gProfile.card.data(), kLeaguePictureWidth, kLeaguePictureHeight);
    AttachCard(control, kLeaguePictureWidth, kLeaguePictureHeight);
}

// The statistics card, drawn to the card control's size and shown on it.
void ShowCard() {
    const host::WindowHandle control = Item(kProfileCard);
    // Both conditions are needed for the league's picture. With the flag but no league name the
    // ordinary card is drawn, though DrawProfileStats still shows the rating on it.
    if (control && !LeagueName.empty() && ProfileLeagueFlag) {
        ShowLeagueCard(control);
        return;
    }
    host::Rect r{};
    if (!control || !host::GetClientRect(control, r) || r.right <= r.left || r.bottom <= r.top)
        return;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // Sized before drawing, because DrawProfileCard writes width x height bytes and cannot check
    // the buffer.
    gProfile.card.assign(size_t(width) * size_t(height), 0);
    DrawProfileCard(gProfile.card.data(), width, height);
    AttachCard(control, width, height);
}

// The write-back function alone decides the mode: it selects the template and background, limits
// the text fields, enables OK and turns link clicks off.
bool Editable() {
    return gProfile.writeBack != nullptr;
}

void OnInit(host::WindowHandle dialog) {
    // Must come first, since Item looks up every control through this handle.
    gProfile.window = dialog;
    static constexpr uint32_t kOkAndCancel[] = {uint32_t(host::kIdOk), uint32_t(host::kIdCancel), 0};
    LoadServiceDialogArt(gProfile.art, dialog,
                         Editable() ? "glue\\gatherhall\\backgrounds\\ghprofile.pcx"
                                    : "glue\\gatherhall\\backgrounds\\ghviewprofile.pcx",
                         "Popup", {{kServiceSmallButtonFile, kOkAndCancel}});
    // Age and sex are only hidden. The loop below still fills them, and SaveChanges still compares
    // them.
    for (const uint32_t id : {kProfileAge, kProfileAgeLabel, kProfileSex, kProfileSexLabel})
        host::ShowWindow(Item(id), false);
    host::SetWindowTitle(Item(kProfileUserName), gProfile.userName);
    // Has to precede ShowCard, which draws from the stored values and not from the lists.
    StoreProfileValues(gProfile.keyCount, gProfile.keys, gProfile.values);
    ShowCard();
    for (uint32_t i = 0; i < GivenKeys(gProfile.keyCount, gProfile.keys, gProfile.values); ++i) {
        const int32_t row = ProfileRowOfKey(gProfile.keys[i]);
        // Rows from 4 on are statistics for the card and have no text control. The sign is tested
        // before the cast to unsigned.
        if (row < 0 || uint32_t(row) >= kTextRows)
            continue;
        const TextField& field = kTextFields[row];
        host::SetWindowTitle(Item(field.control), gProfile.values[i] ? gProfile.values[i] : "");
        if (Editable())
            host::SendMessage(Item(field.control), host::kEmLimitText, field.longest, 0);
    }
    if (Editable()) {
        host::SetFocus(Item(host::kIdOk));
        return;
    }
    // OK has nothing to save here, so it is disabled and the focus goes to Cancel.
    host::EnableWindow(Item(host::kIdOk), false);
    host::SetFocus(Item(host::kIdCancel));
}

// Hands the provider the text fields whose text changed other than in
// letter case.
void SaveChanges() {
    std::vector<std::string> keys, texts;
    for (uint32_t i = 0; i < GivenKeys(gProfile.keyCount, gProfile.keys, gProfile.values); ++i) {
        const int32_t row = ProfileRowOfKey(gProfile.keys[i]);
        if (row < 0 || uint32_t(row) >= kTextRows)
            continue;
        // Reads the live controls, so saving has to happen before the dialog is ended.
        const std::string now = host::GetWindowTitle(Item(kTextFields[row].control));
        const char* old = gProfile.values[i] ? gProfile.values[i] : "";
        // Equal lengths are required first, then the comparison includes the terminator. Changing
        // "Berlin" to "berlin" is not sent, while "Berlin" to "Bern" is.
        if (now.size() == std::strlen(old) &&
            KStrCompareNoCaseN(now.c_str(), old, uint32_t(now.size() + 1)) == 0)
            continue;
        keys.emplace_back(gProfile.keys[i]);
        texts.push_back(now);
    }
    // The pointers are taken only after both string lists are complete, because a growing vector
    // moves its strings and would leave earlier pointers dangling.
    std::vector<const char*> keyTexts, valueTexts;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyTexts.push_back(keys[i].c_str());
        valueTexts.push_back(texts[i].c_str());
    }
    // Called even when nothing changed, then with a count of 0. The pointers are valid only during
    // the call, as the strings are locals.
    gProfile.writeBack("", uint32_t(keys.size()), keyTexts.data(), valueTexts.data());
}

// Only the text is lowered, so the start must be given in lower case. The cast to uint8_t matters
// because std::tolower is undefined for negative characters.
bool StartsWithNoCase(std::string_view text, std::string_view start) {
    if (text.size() < start.size())
        return false;
    for (size_t i = 0; i < start.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != start[i])
            return false;
    return true;
}

// The characters of a URI: letters, digits and "-._~:/?#[]@!$&()*+,;=%".
// The single quote, also allowed there, is left out: an opener that puts
// the link into a command line quotes it with them.
bool IsLinkCharacter(char c) {
    constexpr std::string_view kMarks = "-._~:/?#[]@!$&()*+,;=%";
    return std::isalnum(uint8_t(c)) || kMarks.find(c) != std::string_view::npos;
}

bool UserConfirmsLink(std::string_view link, host::WindowHandle owner) {
    const std::string question = std::string(GlueString(kGlueConfirmLink)) + "\n\n" + std::string(link);
    // 1 is the result of the OK button; any other answer counts as a refusal.
    return ServiceMessageBox(owner, question.c_str(), "", kStyleOkCancelQuestion) == 1;
}

void ShowNoBrowserBox(host::WindowHandle owner) {
    char text[512] = {}, caption[64] = {};
    LoadServiceString(kNoBrowserText, sizeof text, text);
    LoadServiceString(kNoBrowserCaption, sizeof caption, caption);
    ServiceMessageBox(owner, text, caption, kStyleOkWarning);
}

struct ClickPoint {
    int32_t x, y;
};

// The description's text laid out in the rectangle, plain pieces in the
// plain style and "http://" links (up to a space, line break or tab) in the
// link style. With a point nothing is drawn: each piece is measured and the
// link whose box holds the point is returned.
std::string LayOutDescription(std::string_view text, ServiceCanvas& canvas, const LinkFonts& fonts,
                              const RECT& rect, const ClickPoint* point) {
    std::list<DrawTextArea> areas;
    // The area carries the pen from piece to piece, so a link continues on the line where the
    // plain text before it stopped. The list keeps it at a fixed address.
    DrawTextArea& area = NewDrawText(areas, rect, &canvas);
    RECT box{};
    RECT* measure = point ? &box : nullptr;
    while (!text.empty()) {
        const size_t start = text.find(kLinkStart);
        DrawLinkText(&area, std::string(text.substr(0, start)).c_str(), 0, measure, fonts);
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        const size_t end = std::min(text.find_first_of(" \n\r\t"), text.size());
        const std::string link(text.substr(0, end));
        DrawLinkText(&area, link.c_str(), kDrawLinkStyle, measure, fonts);
        // The measured boxes are relative to the rectangle's corner.
        if (point) {
            const int32_t x = point->x - rect.left, y = point->y - rect.top;
            // Right and bottom edges lie outside the box.
            if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
                return link;
        }
        text.remove_prefix(end);
    }
    return {};
}

// The read-only description drawn with its links.
void DrawDescription(const host::DrawItem& item) {
    LinkFonts fonts;
    if (!CreateLinkFonts(item.item, fonts))
        return;
    const std::string text = host::GetWindowTitle(item.item);
    DrawItemThroughCanvas(item, [&](ServiceCanvas& canvas) {
        canvas.font = fonts.font;
        // Uses the same layout routine as the click search, so that what is drawn as a link is
        // also what a click finds. A change to wrapping or fonts must reach both.
        LayOutDescription(text, canvas, fonts, RECT{0, 0, canvas.width, canvas.height}, nullptr);
    });
}

// A click on the read-only description opens the link under the cursor.
void OnDescriptionClick(host::WindowHandle dialog) {
    const host::WindowHandle control = Item(kProfileDescription);
    host::Rect client{};
    if (!control || !host::GetClientRect(control, client))
        return;
    int32_t x = 0, y = 0;
    // The command carries no position, so the cursor is asked for and converted from screen to
    // control coordinates, which DescriptionLinkAt expects.
    host::GetCursorPosition(x, y);
    if (!host::ScreenToClient(control, x, y))
        return;
    const RECT rect{client.left, client.top, client.right, client.bottom};
    const std::string link = DescriptionLinkAt(host::GetWindowTitle(control), control, rect, x, y);
    if (!link.empty())
        OpenWebLink(link, dialog, WebLinkOrigin::OtherUsersProfile);
}

void OnCommand(host::WindowHandle dialog, uint32_t id, uint32_t code) {
    if (id == uint32_t(host::kIdOk)) {
        // Disabled before the work starts, so the button cannot be pressed again while the changes
        // are handed over.
        host::EnableWindow(Item(id), false);
        PlayClick();
        if (Editable())
            SaveChanges();
        // The value given here becomes the result of ServiceDialogBox: 1 for OK and 0 for Cancel,
        // which ShowServiceProfile turns into its own answer.
        KDlgEndDialog(dialog, 1);
    } else if (id == uint32_t(host::kIdCancel)) {
        host::EnableWindow(Item(id), false);
        PlayClick();
        KDlgEndDialog(dialog, 0);
    } else if (id == kProfileDescription && code == host::kStnClicked && !Editable()) {
        OnDescriptionClick(dialog);
    }
}

} // namespace

bool IsOpenableWebLink(std::string_view link) {
    // The length of the matched scheme, which is also the index of the first host character; 0
    // means neither scheme fits.
    const size_t schemeEnd = StartsWithNoCase(link, "http://")    ? 7
                             : StartsWithNoCase(link, "https://") ? 8
                                                                  : 0;
    if (schemeEnd == 0 || link.size() <= schemeEnd || link.size() > kMostWebLinkChars)
        return false;
    if (link[schemeEnd] == '/')
        return false; // no host
    return std::all_of(link.begin(), link.end(), IsLinkCharacter);
}

bool OpenWebLink(std::string_view link, host::WindowHandle owner, WebLinkOrigin origin) {
    // Checked before the question is asked, so the box shows only links that passed. Links of
    // other origins open without a question and fail without a message.
    if (!IsOpenableWebLink(link))
        return false;
    if (origin == WebLinkOrigin::OtherUsersProfile && !UserConfirmsLink(link, owner))
        return false;
    // The opener gets the link as one argument; nothing is written to the
    // working folder to find a browser.
    if (host::OpenWithDesktop(std::string(link)))
        return true;
    if (origin == WebLinkOrigin::OtherUsersProfile)
        ShowNoBrowserBox(owner);
    return false;
}

std::string DescriptionLinkAt(std::string_view text, host::WindowHandle control, const RECT& rect, int32_t x,
                              int32_t y) {
    LinkFonts fonts;
    if (!CreateLinkFonts(control, fonts))
        return {};
    // Has a font but no pixels, which is enough because a layout with a point only measures.
    ServiceCanvas canvas;
    canvas.font = fonts.font;
    const ClickPoint point{x, y};
    return LayOutDescription(text, canvas, fonts, rect, &point);
}

int32_t ProfileRowOfKey(const char* key) {
    if (!key)
        return -1;
    int32_t row = 0;
    // The keys stand one after another, each zero-terminated, with an empty one at the end;
    // stepping by length + 1 reaches the next. The comparison covers the terminator, so a key that
    // merely starts with a listed one does not match.
    for (const char* k = ServiceProfileKeys(ExpansionGame != 0); *k && row < int32_t(kProfileFieldCount);
         k += std::strlen(k) + 1, ++row)
        if (KStrCompareNoCaseN(k, key, uint32_t(std::strlen(k) + 1)) == 0)
            return row;
    return -1;
}

void StoreProfileValues(uint32_t count, const char* const* keys, const char* const* values) {
    // Clears the previous user's values first. "0" is also what LastGameLine reads as no last
    // game.
    gValues.fill("0");
    for (uint32_t i = 0; i < GivenKeys(count, keys, values); ++i) {
        const int32_t row = ProfileRowOfKey(keys[i]);
        // Unknown keys are skipped, and of two equal keys the later one wins.
        if (row >= 0)
            gValues[size_t(row)] = values[i] && values[i][0] ? values[i] : "0";
    }
}

const std::array<std::string, kProfileFieldCount>& ProfileValues() {
    return gValues;
}

intptr_t ProfileDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmInitDialog:
            OnInit(dialog);
            return 0;
        case host::kWmCommand:
            OnCommand(dialog, uint32_t(wparam & 0xFFFF), uint32_t(wparam >> 16));
            return 1;
        case host::kWmDrawItem:
            // Only the read-only description is drawn here; its links need the special drawing.
            // Other controls go to the default procedure.
            if (wparam != kProfileDescription || Editable() || !lparam)
                return KDlgDefDialogProc(dialog, message, wparam, lparam);
            DrawDescription(*reinterpret_cast<const host::DrawItem*>(lparam));
            return 1;
        case host::kWmDestroy:
            // Takes the card off its control while the pixels still exist; ShowServiceProfile
            // frees them after the dialog has ended.
            if (const host::WindowHandle card = Item(kProfileCard))
                KDlgSetBitmap(card, 0, nullptr, 0, KDLG_USAGE_BACKGROUND, nullptr, nullptr, 0, 0, -1);
            return KDlgDefDialogProc(dialog, message, wparam, lparam);
        case host::kWmClose: {
            // The owner is fetched before the dialog is ended. The close is then posted to it
            // rather than sent, so it is handled after this message returns, and closing the
            // profile closes the owner as well.
            const host::WindowHandle parent = host::GetOwner(dialog);
            KDlgEndDialog(dialog, 0);
            if (parent)
                host::PostMessage(parent, host::kWmClose, 0, 0);
            return 1;
        }
        default:
            return KDlgDefDialogProc(dialog, message, wparam, lparam);
    }
}

uint32_t ShowServiceProfile(void*, uint32_t, const ServiceWindowRecord* window, uint32_t,
                            const char* userName, uint32_t keyCount, const char* const* keys,
                            const char* const* values, ProfileWriteBackFn writeBack, uint32_t leagueFlag) {
    // Starts from an empty record, so no pixels or pointers of an earlier profile remain.
    gProfile = Profile{};
    gProfile.userName = userName ? userName : "";
    gProfile.keyCount = keyCount;
    gProfile.keys = keys;
    gProfile.values = values;
    gProfile.writeBack = writeBack;
    // Set before the dialog starts, because the card is drawn during its initialisation.
    ProfileLeagueFlag = leagueFlag;
    const intptr_t result = ServiceDialogBox(writeBack ? "DIALOG_PROFILE" : "DIALOG_STATIC_PROFILE", 0,
                                             window ? window->parent : 0, ProfileDlgProc, 0);
    gProfile = Profile{};
    // 1 only when the dialog ended with OK. Cancel, closing and a missing template give 0, and a
    // result of -1 counts as failure too.
    return result != 0 && result != -1;
}
