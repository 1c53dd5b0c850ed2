/*
 * Gathers every string, scene name, segue identifier, image name and length limit the account
 * screens use. Each is an inline const variable, so every file that includes this header shares
 * one definition rather than getting a copy per translation unit. Scene and segue strings act as
 * lookup keys and must match the layout and registration exactly; the rest are shown to the user.
 */
#pragma once
#include <QString>

// Texts, scene names and images of the "My" tab, the profile editors, the anchor application and
// the prize screens, in one place.
namespace account::my {

// Scenes.
inline const QString kModifyInfoScene = QStringLiteral("ModifyInfoTableViewController");
// Each scene name spells its class's name, and registerMyScenes pairs them, so renaming a class
// changes nothing here unless this string changes too.
inline const QString kModifyNickNameScene = QStringLiteral("ModifyNickNameViewController");
inline const QString kModifySexScene = QStringLiteral("ModifySexViewController");
inline const QString kModifyPhoneScene = QStringLiteral("ModifyPhoneViewController");
inline const QString kAnchorCertificateScene = QStringLiteral("anchorCertificateTableViewController");
inline const QString kApprovedScene = QStringLiteral("ApprovedViewController");
inline const QString kWinningRecordScene = QStringLiteral("WinningRecordTableViewController");
inline const QString kGoodsAddressScene = QStringLiteral("GoodsAddressTableViewController");
inline const QString kSettingScene = QStringLiteral("SetTableViewController");
inline const QString kHistoryScene = QStringLiteral("HistoricalRecordViewController");
inline const QString kSubscriptionScene = QStringLiteral("MySubscriptionViewController");

// Segues of the My tab's layout.
inline const QString kSettingSegue = QStringLiteral("SettingSegueIdentifier");
inline const QString kSendValueSegue = QStringLiteral("SendValueIdentifier");
inline const QString kHistorySegue = QStringLiteral("HistorySegueIdentifier");
inline const QString kWinningRecordSegue = QStringLiteral("WinningRecordSegueIdentifier");
inline const QString kSubscriptionSegue = QStringLiteral("SubscriptionSegueIdentifier");
// Segues of the profile editor.
inline const QString kModifyNickNameSegue = QStringLiteral("ModifyNickNameIdentifer");
// Segue identifiers are matched as exact strings, so kModifyNickNameSegue keeps its spelling as
// written; altering any of them here without the layout breaks the match.
inline const QString kModifyPhoneSegue = QStringLiteral("ModifyPhoneViewIdentifier");
inline const QString kModifySexSegue = QStringLiteral("ModifySexViewIdentifier");

// Images.
inline const QString kDefaultLogoImage = QStringLiteral("username_dafult_logo");
inline const QString kSexSelectImage = QStringLiteral("sex_select_icon");
inline const QString kIDFrontImage = QStringLiteral("ID_front_pic");
inline const QString kIDBackImage = QStringLiteral("ID_back_pic");
inline const QString kIDPersonImage = QStringLiteral("ID_person_pic");
inline const QString kReviewImage = QStringLiteral("review");

// My tab.
inline const QString kNotLoggedIn = QStringLiteral("未登录");
// A %1 placeholder for QString::arg: arg(1024) gives ID:1024.
inline const QString kIdFormat = QStringLiteral("ID:%1");
inline const QString kMoneyTitle = QStringLiteral("虾米:");
inline const QString kQuerying = QStringLiteral("查询中...");
inline const QString kNetworkError = QStringLiteral("网络错误");
inline const QString kAuditing = QStringLiteral("审核中");
inline const QString kAuditPassed = QStringLiteral("审核通过");
inline const QString kAuditFailed = QStringLiteral("审核不通过");
inline const QString kRowHistory = QStringLiteral("观看历史");
inline const QString kRowPrizes = QStringLiteral("中奖记录");
inline const QString kRowSubscriptions = QStringLiteral("我的订阅");
inline const QString kRowAnchor = QStringLiteral("申请主播");
inline const QString kRowSettings = QStringLiteral("设置");

// Profile editor.
inline const QString kProfileTitle = QStringLiteral("编辑资料");
inline const QString kSave = QStringLiteral("保存");
inline const QString kRowAvatar = QStringLiteral("头像");
inline const QString kRowNickName = QStringLiteral("昵称");
inline const QString kRowPhone = QStringLiteral("手机号");
inline const QString kRowSex = QStringLiteral("性别");
inline const QString kSexUnknown = QStringLiteral("未知");
inline const QString kSexMale = QStringLiteral("男");
inline const QString kSexFemale = QStringLiteral("女");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kTakePhoto = QStringLiteral("拍照");
inline const QString kPhotoFromPhone = QStringLiteral("从手机相册选择");
inline const QString kPhotoFromAlbum = QStringLiteral("从相册选择");
// The picture dialog's file filter.
inline const QString kImageFileFilter = QStringLiteral("图片 (*.jpg *.jpeg *.png *.bmp *.gif *.webp)");
inline const QString kTipTitle = QStringLiteral("提示");
inline const QString kCameraDenied = QStringLiteral("请在iPhone的\"设置-隐私-相机\"选项中,允许维莫拉TV访问你的相机");
inline const QString kOK = QStringLiteral("确定");
inline const QString kClose = QStringLiteral("关闭");
inline const QString kUploadingLogo = QStringLiteral("正在上传头像...");
inline const QString kLogoUploaded = QStringLiteral("头像上传成功");
inline const QString kPleaseWait = QStringLiteral("请稍等...");
inline const QString kNickNameEmpty = QStringLiteral("昵称不能为空");
// Matches kNickNameLimit: 8 wide characters count 2 each, and 8 × 2 = 16, the same as 16 narrow
// ones.
inline const QString kNickNameTooLong = QStringLiteral("最多输入8个汉字或16个字符");
inline const QString kNoEmoji = QStringLiteral("不支持表情");
inline const QString kProfileSaved = QStringLiteral("资料编辑成功");
inline const QString kWarmTip = QStringLiteral("温馨提示");
inline const QString kProfileUnsaved = QStringLiteral("修改的资料未保存，是否保存?");
inline const QString kGiveUp = QStringLiteral("放弃");
inline const QString kKeepEditing = QStringLiteral("继续修改");
inline const QString kNickNameTitle = QStringLiteral("修改昵称");
inline const QString kSexTitle = QStringLiteral("修改性别");
// Compared with ModifyInfoTableViewController::nickNameDisplayLength rather than QString::length;
// e.g. "abc" plus one Chinese character weighs 3 + 2 = 5 of the 16.
constexpr int kNickNameLimit = 16;

// Anchor application.
inline const QString kAnchorTitle = QStringLiteral("申请主播");
inline const QString kChooseTime = QStringLiteral("请选择时间");
inline const QString kChooseGame = QStringLiteral("请选择要直播的游戏");
inline const QString kSubmitting = QStringLiteral("正在提交,请稍等...");
inline const QString kSubmitted = QStringLiteral("审核提交成功");
inline const QString kGiveUpApplication = QStringLiteral("是否放弃提交审核");
inline const QString kChoosePhotos = QStringLiteral("请选择身份证照片");
inline const QString kReviewing = QStringLiteral("认证审核中");
inline const QString kReviewNote = QStringLiteral("温馨提醒：所有直播申请，3个工作日内完成审核");
inline const QString kSubmit = QStringLiteral("提交审核");
inline const QString kLookRequire = QStringLiteral("查看照片要求");
inline const QString kApprovedTitle = QStringLiteral("主播认证");
inline const QString kDownload = QStringLiteral("下载直播助手");

// Prizes and the delivery form.
inline const QString kNoPrizes = QStringLiteral("暂无中奖记录");
inline const QString kClaim = QStringLiteral("点击领取");
// Four lines, each its own entry, with leading and trailing spaces kept as written; index 0 is the
// heading and 1 to 3 are the numbered notes.
inline const QString kPrizeNoteLines[] = {
    QStringLiteral("温馨提醒："),
    QStringLiteral(" 1. Q币奖励在10个工作日内发放，实物奖励在15个工作日内发放，节假日顺延 "),
    QStringLiteral(" 2. 若信息不全或有误，则视为放弃领奖 "),
    QStringLiteral(" 3.每个Q号仅可获得一次奖励，任何采取技术手段恶意刷取Q币的行为，一经发现取消所有奖励"),
};
inline const QString kAddressSaved = QStringLiteral("收货地址保存成功");
inline const QString kClaimed = QStringLiteral("领取成功，等待奖品发放");
// A save before the stored data arrived would send the hidden fields empty and wipe them.
inline const QString kAddressNotLoaded = QStringLiteral("收货信息尚未读取，请下拉刷新后再保存");
inline const QString kClaimedDetail = QStringLiteral("进入任意直播间，还可额外领取其他宝箱");
inline const QString kGiveUpQQ = QStringLiteral("是否放弃保存QQ");
inline const QString kGiveUpAddress = QStringLiteral("是否放弃保存收货地址");
inline const QString kAddressTitle = QStringLiteral("领奖信息");
inline const QString kPrizesTitle = QStringLiteral("中奖记录");
inline const QString kPhonePlaceholder = QStringLiteral("请输入手机号码");
inline const QString kNamePlaceholder = QStringLiteral("请输入姓名");
inline const QString kAddressPlaceholder = QStringLiteral("请输入收货地址");
inline const QString kQQPlaceholder = QStringLiteral("请输入QQ号");
constexpr int kNameByteLimit = 15;
constexpr int kAddressByteLimit = 75;

} // namespace account::my
