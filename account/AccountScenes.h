#pragma once

namespace account {

// Registers the account screens as scenes of the main storyboard and the URL-callback
// dispatcher as the frame's URL handler. Runs at start-up by itself when this library is linked
// in; calling it again changes nothing.
void registerScenes();

} // namespace account
