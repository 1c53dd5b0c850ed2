/*
 * Wires the room into the app: registers MarlinBroadcastRoomController as the main storyboard's
 * room scene, registers the player's scenes, then gives RoomEntry the room's class-level functions
 * for opening a room and a web page.
 */
#include "room/RoomScenes.h"

#include "app/frame/RoomEntry.h"
#include "platform/ui/Registry.h"
#include "player/PlayerScenes.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/RoomTexts.h"

void registerRoomScenes()
{
    ui::Storyboard::registerScene<MarlinBroadcastRoomController>(ui::Storyboard::kMain, roomtext::kRoomScene);
    registerPlayerScenes();
    RoomEntry::setOpenRoom(&MarlinBroadcastRoomController::marlinRoomWithController);
    RoomEntry::setOpenWebPage(&MarlinBroadcastRoomController::pushWebViewControllerWithURLString);
}
