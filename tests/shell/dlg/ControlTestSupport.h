// What the control tests share: the skin's measures kept and put back, a
// list filled with numbered items, and the toolkit state ended with a test.
#pragma once
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <algorithm>
#include <array>
#include <string>

namespace ctrltest {

// Keeps the skin's measures for the test's life; starts from all zero.
class SavedSkinMetrics {
  public:
    SavedSkinMetrics() {
        std::copy(std::begin(SkinMetrics), std::end(SkinMetrics), saved_.begin());
        std::fill(std::begin(SkinMetrics), std::end(SkinMetrics), int16_t(0));
    }
    ~SavedSkinMetrics() { std::copy(saved_.begin(), saved_.end(), std::begin(SkinMetrics)); }
    SavedSkinMetrics(const SavedSkinMetrics&) = delete;
    SavedSkinMetrics& operator=(const SavedSkinMetrics&) = delete;
    static void Set(SkinMetric m, int16_t value) { SkinMetrics[uint32_t(m)] = value; }

  private:
    std::array<int16_t, kSkinMetricCount> saved_{};
};

// Adds n owned items "<prefix> 0" .. "<prefix> n-1".
inline void FillList(_CTRL* list, const char* prefix, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        ListBoxAddString((std::string(prefix) + " " + std::to_string(i)).c_str(), list, kItemOwnsText);
}

// The lists of the install's controls dialog as its runs fill them: rows
// "row 0" .. "row 19" and choices "pick 0" .. "pick 2", the first of each
// selected.
inline void FillControlsDialogLists(_CTRL* list, _CTRL* combo) {
    FillList(list, "row", 20);
    FillList(combo, "pick", 3);
    ListBoxSelect(0, list);
    ListBoxSelect(0, combo);
}

// Captures, pending activations and the redraw region go with the test.
inline void EndControlTest(bool fonts) {
    ResetDlgEventForTesting();
    DeleteRedrawRegion();
    if (fonts)
        dlgtest::FreeTestFonts();
}

} // namespace ctrltest
