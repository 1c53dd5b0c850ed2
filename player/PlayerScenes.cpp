/*
 * Registers the player's view layouts first, then binds the player screen to its scene name in the
 * main storyboard.
 */
#include "player/PlayerScenes.h"

#include "platform/ui/Registry.h"
#include "player/MarlinPlayerViewController.h"
#include "player/PlayerTexts.h"
#include "player/PlayerViews.h"

void registerPlayerScenes()
{
    registerPlayerNibs();
    ui::Storyboard::registerScene<MarlinPlayerViewController>(ui::Storyboard::kMain, player::kPlayerScene);
}
