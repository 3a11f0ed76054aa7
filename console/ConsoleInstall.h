// Puts the console's panels built so far into every match: the console
// frame builds the data page and the minimap with itself (they take their
// backgrounds from its picture), they follow the selection each drawn frame
// and close with the console. The program installs this once at start-up,
// after the game screen.
#pragma once

void InstallConsolePanels();
// The steps themselves (the console frame's build and release call them).
void InitConsolePanels();
void DestroyConsolePanels();
