// The trigger actions' computer-player scripts.
#include "ai/AiTriggerScripts.h"

#include "ai/AiScripts.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"

bool StartTriggerAiScript(uint8_t player, uint32_t scriptId, const TLOCATION* area) {
    if (!AiScriptAllowed(player, scriptId))
        return false;
    bool expansion = false;
    const uint32_t offset = FindAiScript(scriptId, expansion);
    // Offset 0 means no script was found. Otherwise FindAiScript has also set the flag telling
    // which script file the offset belongs to.
    if (offset == 0)
        return false;
    if (!area)
        return StartAiScript(nullptr, player, offset, expansion) != nullptr;
    const AiArea rectangle{area->left, area->top, area->right, area->bottom};
    return StartAiScript(&rectangle, player, offset, expansion) != nullptr;
}

// Starts from the hooks in use, so the other trigger hooks keep their values.
void InstallAiTriggerScripts() {
    TriggerHooks hooks = TriggerHooksInUse();
    hooks.runAiScript = StartTriggerAiScript;
    SetTriggerHooks(hooks);
}
