// The four quadrant walkers of the obstacle view. Each looks round one corner
// of the free box: a strip swept sideways under (or over) the nearest wall,
// then a strip from that wall's level beside the nearest wall on the other
// axis. Along the way they propose the wall corners where a mover can turn,
// offer the aim when a strip holds it, and record each strip as explored.
#pragma once

struct TOBSTACLEVIEW;

void WalkUpRight(TOBSTACLEVIEW& view);
void WalkDownRight(TOBSTACLEVIEW& view);
void WalkDownLeft(TOBSTACLEVIEW& view);
void WalkUpLeft(TOBSTACLEVIEW& view);
