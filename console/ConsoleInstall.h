// Puts the console's panels built so far into every match: the data page
// and the minimap open once the game screen's panel is up, follow the
// selection each drawn frame and close when the match interface ends. Until
// the console frame builds them itself, the program installs this once at
// start-up, after the game screen.
#pragma once

void InstallConsolePanels();
// The steps themselves (the console frame's build and release call them).
void InitConsolePanels();
void DestroyConsolePanels();
