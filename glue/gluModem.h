// The modem and direct-link screens: the device step of a provider's
// start-up (a provider that offers lines lets the player choose one and is
// started on it), the modem screen, screen 20 ("rez\\gluModem.bin"), with a
// remembered list of up to ten numbers (add, delete, dial) and the game the
// provider already sees (an answered call or a cable peer), and the dial's
// status dialog. Dialling runs on a worker thread; its status reaches the
// screen through one lock.
#pragma once
#include "kavel/net/KNet.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <list>
#include <string>

enum : int16_t {
    kModemConnectId = 5,
    kModemCancelId = 6,
    kModemAddId = 7,
    kModemDeleteId = 8,
    kModemCreateId = 9,
    kModemListId = 11,
    kModemNoteId = 13,
    kModemControlCount = 13,
};
constexpr uint32_t kPhoneBookSize = 10;
constexpr uint32_t kPhoneNameChars = 13;
constexpr uint32_t kPhoneNumberChars = 20;
constexpr uint32_t kModemStatusTextSize = 30;

// One remembered number.
struct _PHONENUMBER {
    char rowText[36] = {}; // name, the control byte 0x12, number
    char name[kPhoneNameChars + 1] = {};
    char number[kPhoneNumberChars + 1] = {};
    uint32_t deleted = 0; // removed by the player; kept until the book is saved
};

// The phone book: newest first, kept in the settings under the maker's key
// "Korvantis\\" + glue string 68 as values glue string 69 + "0" .. "9", each
// "name/number".
class PhoneBook {
  public:
    // Reads the stored entries (a value without "/" is skipped).
    void Load();
    // Writes the entries that are not deleted as values 0, 1, ... in list
    // order and removes the numbered values after them, so that no removed
    // entry is read back; then forgets every node.
    void Save();
    // Adds an entry at the head; an entry of the same name (any letter
    // case) is replaced and moves to the head, after `confirmReplace` agrees
    // for one that is not deleted. Null when refused or when the book is full.
    _PHONENUMBER* Add(const char* name, const char* number, bool (*confirmReplace)(const char* name));
    void Delete(_PHONENUMBER* node);
    // The entries shown, in list order.
    std::list<_PHONENUMBER*> Live();
    uint32_t LiveCount();
    void Clear() { nodes_.clear(); }

  private:
    std::list<_PHONENUMBER> nodes_;
};

// Whether a character may be typed into a phone entry: none of "\\/|&+^?"
// and no control character, no blank first, and none past the limit.
bool PhoneEntryCharAccepted(const char* text, uint32_t limit, char c);
// Whether a whole entry text is acceptable (not empty, each character as above).
bool PhoneEntryTextAccepted(const char* text, uint32_t limit);
// The phone entry dialog ("rez\\gluModemEntry.bin") and its two edits: a
// typed character passes the rules above, and the first key typed into an
// edit that shows the entry's stored text replaces that text.
uint32_t EntryProc(_CTRL* dialog, _EVENT* event);
// The status dialog's progress control: a bar of the dial's progress
// (done of done + left) inset by 2 pixels, its text (if any) over it.
void DrawModemProgress(_CTRL* bar, int32_t originX, int32_t originY, const GdsRect& clip);
uint32_t EntryEditProc(_CTRL* field, _EVENT* event);

// The dial's shared state: written by the worker and the provider's status
// callback, read by the screen, always under its lock.
struct ModemDialSnapshot {
    char text[kModemStatusTextSize] = {};
    uint32_t done = 0;
    uint32_t left = 0;
    bool hasCancel = false;
    bool finished = false;
    bool joined = false;
    uint32_t error = 0;
};
ModemDialSnapshot ModemDialState();
// The provider's status callback (word 11 of the interface record given
// with the device): the text is copied, bounded and terminated.
void ModemStatusCallback(const char* text, uint32_t done, uint32_t left, uint32_t unused, void (*cancel)());
// Starts the worker that joins the game of the number; false when no
// thread could be started.
bool StartModemDial(const char* number);
// Waits for the worker to end (it always ends: the join returns or fails).
void FinishModemDial();
// The local player of the game the dial joined.
uint32_t ModemDialPlayer();
// Calls the provider's cancel function when it gave one.
void CancelModemDial();

// The device step of InitNetProvider: installed at start-up.
bool CheckModemDevices(const PROGRAMDATA& program, const PLAYERDATA& player, const INTERFACEDATA& callbacks,
                       uint32_t providerId);
void InstallModemDeviceStep();
// The glue string of a failed dial (0: nothing is shown).
uint32_t ModemDialErrorText(uint32_t error);
// The next screen for the control that ended the modem screen.
uint32_t ModemScreenExit(int32_t control);
// The runner of screens 20 and 21.
void RunModemScreen();
