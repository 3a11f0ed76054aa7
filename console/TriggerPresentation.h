// What the trigger actions show the local player, connected to the game
// screen: message and trigger text lines, minimap blinks, transmissions
// through the portrait, the view's jumps and glides and the countdown in
// the resource panel. The program installs it once at start-up, after the
// console. (Sounds are the sound module's entries, computer players'
// scripts the computer players'.)
#pragma once

void InstallTriggerPresentation();
