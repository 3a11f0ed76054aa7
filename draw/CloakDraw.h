// The drawing routines of the cloak functions: cloaking and decloaking (2,
// 4) draw the distortion of the screen behind the frame and, over it, the
// frame's pixels brighter than the transition's level; cloaked (3) is the
// distortion alone; the detected forms (5, 6, 7) blend the frame half into
// the screen ("trans50") instead of distorting it. Drawing only: the level
// is read, never changed (the simulation's update routines move it).
#pragma once

// Puts the routines of functions 2 and 4..7 into the images' drawing table.
void InstallCloakDrawing();
