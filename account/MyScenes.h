#pragma once

namespace account {
// Registers the My tab, the profile editors, the anchor application and the prize screens as
// scenes of the main storyboard (the My tab replaces the frame's empty stand-in).
void registerMyScenes();
} // namespace account
