#pragma once

// Registers the room scene "MarlinBroadcastRoomController" (and the player's scenes) in the main
// storyboard, and fills the frame's RoomEntry with the room's class-level entries.
void registerRoomScenes();
