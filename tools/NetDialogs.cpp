// The provider choice dialog's template.
#include "tools/NetDialogs.h"

#include "host/HostControls.h"
#include "host/HostSystem.h"
#include "kavel/graphics/KDlgTemplate.h"
#include "kavel/graphics/KDlgTemplateWriter.h"
#include "kavel/net/KNetSelectProvider.h"

namespace tools {

namespace {

// Builds the provider choice dialog in memory: SelectProviderTemplate fills a KDlgTemplateText
// with frame, size and controls, and KDlgWriteTemplate turns it into the bytes that are returned.
constexpr uint32_t kVisibleChild = 0x50000000;

// Adds the visible child style to every control, so callers pass only what is special to theirs.
void AddControl(KDlgTemplateText& t, uint16_t cls, uint32_t id, const std::string& text, int16_t x, int16_t y,
                int16_t cx, int16_t cy, uint32_t style = 0) {
    KDlgAddControl(t, cls, id, text, x, y, cx, cy, kVisibleChild | style);
}

} // namespace

std::vector<uint8_t> SelectProviderTemplate(const std::string& playersText,
                                            const std::string& descriptionText) {
    KDlgTemplateText t;
    t.caption = "Choose a connection";
    t.style = KDLG_DS_MODALFRAME | KDLG_DS_CENTER;
    t.cx = 300;
    t.cy = 200;
    // The notify style makes the list box tell its dialog about selection changes and double
    // clicks. It ends at x 160, leaving a gap of 10 before the texts at 170.
    AddControl(t, KDLG_CLASS_LISTBOX, KNET_SELECT_LIST, "", 10, 10, 150, 80, host::kLbsNotify);
    AddControl(t, KDLG_CLASS_STATIC, KNET_SELECT_PLAYERS, playersText, 170, 10, 120, 12);
    AddControl(t, KDLG_CLASS_STATIC, KNET_SELECT_DESCRIPTION, descriptionText, 170, 30, 120, 60);
    AddControl(t, KDLG_CLASS_STATIC, KNET_SELECT_PROGRAM, "", 10, 100, 280, 12);
    AddControl(t, KDLG_CLASS_BUTTON, host::kIdOk, "OK", 10, 170, 60, 16);
    AddControl(t, KDLG_CLASS_BUTTON, host::kIdCancel, "Cancel", 80, 170, 60, 16);
    return KDlgWriteTemplate(t);
}

} // namespace tools
