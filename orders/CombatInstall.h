// Puts combat into a match: the weapon table, the bullet pool, the hooks by
// which animation scripts fire weapons and hit, bullets find cover and
// bounce targets and apply their effects, the order handlers ask for
// targets, the unit update deals damage, and the unit queries reach the
// unit finder. Called by the match start.
#pragma once

// Loads "arr\\weapons.dat" and empties the bullet pool.
void LoadCombatTables();
// Installs the hooks above (after the unit services are in place).
void InstallCombat();
// The unit queries' connection to the unit finder and the sprites.
void InstallUnitQueries();
