#pragma once

// Registers the scene "MarlinPlayerViewController" in the main storyboard and the layouts of
// the player's toolbars, menus and overlays.
void registerPlayerScenes();
