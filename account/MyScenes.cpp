/*
 * Fills the main storyboard's registry with the account screens, keying each class by a scene
 * name. It also registers two pop-up views by type, so layouts and segues can build any of them
 * from a name.
 */
#include "account/MyScenes.h"

#include "account/AnchorCertificateTableViewController.h"
#include "account/GoodsAddressTableViewController.h"
#include "account/ModifyInfoTableViewController.h"
#include "account/MyTexts.h"
#include "account/TabMyUserViewController.h"
#include "account/WinningRecordTableViewController.h"
#include "app/frame/FrameConstants.h"
#include "platform/ui/Registry.h"

namespace account {

void registerMyScenes()
{
    using ui::Storyboard;
    using namespace account::my;
    // Keyed by frame::kMyTabScene; every other screen here takes its name from account::my.
    Storyboard::registerScene<TabMyUserViewController>(Storyboard::kMain, frame::kMyTabScene);
    Storyboard::registerScene<ModifyInfoTableViewController>(Storyboard::kMain, kModifyInfoScene);
    Storyboard::registerScene<ModifyNickNameViewController>(Storyboard::kMain, kModifyNickNameScene);
    Storyboard::registerScene<ModifySexViewController>(Storyboard::kMain, kModifySexScene);
    Storyboard::registerScene<anchorCertificateTableViewController>(Storyboard::kMain, kAnchorCertificateScene);
    Storyboard::registerScene<ApprovedViewController>(Storyboard::kMain, kApprovedScene);
    Storyboard::registerScene<WinningRecordTableViewController>(Storyboard::kMain, kWinningRecordScene);
    Storyboard::registerScene<GoodsAddressTableViewController>(Storyboard::kMain, kGoodsAddressScene);
    // Nib views are registered by type alone, with no scene name.
    QRVNibView::registerNib<LivePopView>();
    QRVNibView::registerNib<CertificationPopView>();
}

} // namespace account
