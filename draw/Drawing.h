// The drawing floor's place in the program: at start-up it puts its entries
// into the hook tables the simulation below reaches it through (the images'
// drawing routines and display hooks, the creep layer's display hooks, the
// match's terrain, view and screen-layer hooks).
#pragma once

void InstallDrawing();
