// The help dialog: a list of the help topics of "rez\\help_txt.tbl", read
// while the dialog is open.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kHelpTopicCount = 51;

uint32_t HelpDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t HelpListProc(_CTRL* list, _EVENT* event);
// Adds the 51 topics (empty past the table's end) and lays the list out once.
void FillHelpList(_CTRL* list);
