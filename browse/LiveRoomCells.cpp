/*
 * Builds the room and game tiles and the table rows that hold them. Each tile's static layout
 * builds its view tree in code at a design size and, given an owner, stores the subview pointers
 * and hooks the tap; layoutSubviews then refits those frames to the real bounds, and update fills
 * them from a model. A LiveRoomTableViewCell hosts two LiveRoomView tiles, and a GameTableViewCell
 * hosts three GameView tiles found by subview order. A tap goes from the tile through didAction to
 * the cell's viewDidAction, then to the table as a row action or a column selection. Row heights
 * come from the screen size.
 */
#include "browse/LiveRoomCells.h"

#include "app/models/LiveModels.h"
#include "app/util/WebImageCategory.h"
#include "browse/BrowseTexts.h"
#include "platform/core/Variant.h"
#include "platform/ui/Window.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

using namespace browse;

namespace {

double screenWidth() { return ui::Screen::main().applicationFrame().width(); }

// The smaller frame side is the same in either orientation, so room rows keep one height when the
// screen turns.
double shortSide()
{
    const QRectF f = ui::Screen::main().applicationFrame();
    return std::min(f.width(), f.height());
}

// Tile geometry: 10 points around and between the two tiles of a row.
constexpr double kMargin = 10;
// The title strip under the cover; the cover takes the rest of the tile's height.
constexpr double kTextHeight = 30;
constexpr double kInfoBarHeight = 18;

} // namespace

// ---- LiveRoomView

LiveRoomView::LiveRoomView(ui::View *superview) : QRVNibOwnerView(superview) {}

// Design size 172 x 127 (cover 97 plus the 30-point title strip); layoutSubviews replaces these
// frames. With a null owner it only builds the views.
ui::View *LiveRoomView::layout(LiveRoomView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 172, 127));
    content->setBackgroundColor(Qt::white);
    auto *cover = new ui::Button(QRectF(0, 0, 172, 97), content);
    cover->setClipsToBounds(true);
    cover->setCornerRadius(3);
    // y = 97 - 18 = 79, so the bar's bottom edge meets the cover's bottom edge.
    auto *bar = new ui::View(QRectF(0, 97 - kInfoBarHeight, 172, kInfoBarHeight), cover);
    bar->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.45));
    bar->setUserInteractionEnabled(false);
    auto *host = new ui::Label(QRectF(5, 0, 100, kInfoBarHeight), bar);
    host->setFont(ui::Font::system(10));
    host->setTextColor(Qt::white);
    // Both the icon and the count start at x 0; layoutSubviews places them from the right edge by
    // the measured count width.
    auto *people = new ui::ImageView(QRectF(0, 4, 10, 10), bar);
    people->setImageNamed(kPeopleIcon);
    people->setContentMode(ui::ContentMode::AspectFit);
    auto *number = new ui::Label(QRectF(0, 0, 40, kInfoBarHeight), bar);
    number->setFont(ui::Font::system(10));
    number->setTextColor(Qt::white);
    number->setTextAlignment(Qt::AlignRight);
    auto *head = new ui::ImageView(QRectF(0, 97 + 5, 20, 20), content);
    head->setCornerRadius(10);
    head->setClipsToBounds(true);
    head->setContentMode(ui::ContentMode::AspectFill);
    auto *title = new ui::Label(QRectF(25, 97, 147, kTextHeight), content);
    title->setFont(ui::Font::system(13));
    title->setTextColor(titleColor());
    title->setLineBreakMode(ui::LineBreak::TruncateTail);
    if (owner) {
        owner->m_roomIcon = cover;
        owner->m_infoBar = bar;
        owner->m_hostName = host;
        owner->m_peopleIcon = people;
        owner->m_userNumber = number;
        owner->m_headIcon = head;
        owner->m_roomName = title;
        // The lambda holds only a guarded pointer, so a tap after the tile is destroyed does
        // nothing.
        QPointer<LiveRoomView> weak(owner);
        cover->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->didActionBtn(sender);
        }, owner);
    }
    return content;
}

// Returns early when layout never wired the fields. Example: a 160 x 120 tile with count width 25
// gives a cover 160 x 90, a bar at y 72, the count at x 130, the icon at x 117 and a host label
// 107 wide.
void LiveRoomView::layoutSubviews()
{
    QRVNibOwnerView::layoutSubviews();
    if (!m_roomIcon)
        return;
    const double w = bounds().width();
    const double coverHeight = std::max(0.0, bounds().height() - kTextHeight);
    m_roomIcon->setFrame(QRectF(0, 0, w, coverHeight));
    m_infoBar->setFrame(QRectF(0, coverHeight - kInfoBarHeight, w, kInfoBarHeight));
    // The floor of 10 keeps room for the count before setLiveNumber has measured anything (width
    // 0).
    const double numberWidth = std::max(m_liveNumWidth, 10.0);
    m_userNumber->setFrame(QRectF(w - 5 - numberWidth, 0, numberWidth, kInfoBarHeight));
    m_peopleIcon->setFrame(QRectF(w - 5 - numberWidth - 13, 4, 10, 10));
    m_hostName->setFrame(QRectF(5, 0, std::max(0.0, w - numberWidth - 28), kInfoBarHeight));
    m_headIcon->setFrame(QRectF(0, coverHeight + 5, 20, 20));
    m_roomName->setFrame(QRectF(25, coverHeight, std::max(0.0, w - 25), kTextHeight));
}

// Data that does not unwrap to a room hides the tile; this is how a row with one room hides its
// second tile.
void LiveRoomView::update(const QVariant &data)
{
    const auto room = core::unwrap<LiveRoomInfoModel>(data);
    if (!room) {
        setHidden(true);
        return;
    }
    m_liveRoomInfo = room;
    if (m_roomName)
        m_roomName->setText(room->name);
    if (m_hostName)
        m_hostName->setText(room->nickName);
    if (m_headIcon)
        UIImageViewWebCategory::setImageWithStrURL(m_headIcon, room->headImg, ui::Image::named(kHomePageAnchorNormal));
    if (m_roomIcon)
        UIButtonWebCategory::setWebBackgroundImageForState(m_roomIcon, ui::ControlState::Normal, QUrl(room->img),
                                                           ui::Image::named(kNoLive));
    // An anchor who is not live has no audience, whatever the list said.
    if (BaseModel::integerValue(room->online) == 0)
        room->number = QStringLiteral("0");
    setLiveNumber(room->number);
    setHidden(false);
    QRVNibOwnerView::update(data);
}

// The result always lies between 10 and 39. Example: a text that measures 17.3 wide gives
// ceil(17.3) + 10 = 28. setNeedsLayout makes layoutSubviews move the count, the icon and the host
// name to fit.
void LiveRoomView::setLiveNumber(const QString &text)
{
    if (m_userNumber)
        m_userNumber->setText(text);
    // The text's width at system 10 inside a box 29 wide (wrapping to more lines beyond), plus 10.
    const QFontMetricsF metrics(ui::Font::system(10));
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 29, 0), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    m_liveNumWidth = std::ceil(std::min(box.width(), 29.0)) + 10;
    setNeedsLayout();
}

void LiveRoomView::didActionBtn(ui::Control *sender)
{
    if (!sender)
        return;
    didAction(kActionRoom, core::wrap(m_liveRoomInfo));
}

// ---- LiveRoomTableViewCell

LiveRoomTableViewCell::LiveRoomTableViewCell(ui::View *superview) : QRVTableViewCell(kLiveRoomTableViewCell, superview)
{
    // Both tiles are made here, so the accessors and layoutSubviews can use them without null
    // checks.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    m_fistView = QRVNibOwnerView::loadFromNib<LiveRoomView>();
    m_secondView = QRVNibOwnerView::loadFromNib<LiveRoomView>();
    contentView()->addSubview(m_fistView);
    contentView()->addSubview(m_secondView);
    contentView()->setBackgroundColor(Qt::white);
}

// A tile's taps reach viewDidAction only after these delegates are set.
void LiveRoomTableViewCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    m_fistView->setDelegate(core::Weak<QRVViewActionProtocol>(this));
    m_secondView->setDelegate(core::Weak<QRVViewActionProtocol>(this));
}

// A text is ignored before the base update, so the cell keeps its old rooms. With one room the
// second tile gets an invalid QVariant and hides. With an empty list both tiles hide. With more
// than two rooms the first and the last are shown.
void LiveRoomTableViewCell::update(const QVariant &data)
{
    if (data.metaType() == QMetaType::fromType<QString>())
        return;
    QRVTableViewCell::update(data);
    const QVariantList rooms = data.toList();
    m_fistView->update(rooms.value(0));
    m_secondView->update(rooms.size() >= 2 ? rooms.last() : QVariant());
}

// The tile's code and room go to the table unchanged.
void LiveRoomTableViewCell::viewDidAction(ui::View *, qint64 code, const QVariant &data)
{
    didSelectRowAction(code, data);
}

// Three margins share the width. Example: width 375 gives tiles 172.5 wide, at x 10 and x 192.5.
void LiveRoomTableViewCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    const double w = bounds().width();
    const double h = bounds().height();
    const double tile = std::max(0.0, (w - 3 * kMargin) / 2);
    m_fistView->setFrame(QRectF(kMargin, 0, tile, h));
    m_secondView->setFrame(QRectF(2 * kMargin + tile, 0, tile, h));
}

// Example: short side 375 gives 345 * 0.5 * 9 / 16 + 30 ≈ 127.03, which matches the tile's
// 127-point design height.
double LiveRoomTableViewCell::rowHeight() { return (shortSide() - 30) * 0.5 * 9 / 16 + 30; }

// ---- GameView

GameView::GameView(ui::View *superview) : QRVNibOwnerView(superview) {}

// Design size 111 x 207: a 167-point icon above a 40-point name strip.
ui::View *GameView::layout(GameView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 111, 207));
    auto *icon = new ui::Button(QRectF(0, 0, 111, 167), content);
    icon->setClipsToBounds(true);
    icon->setCornerRadius(3);
    auto *live = new ui::Label(QRectF(0, 167 - 18, 111, 18), icon);
    live->setFont(ui::Font::system(11));
    live->setTextColor(Qt::white);
    live->setTextAlignment(Qt::AlignHCenter);
    live->setUserInteractionEnabled(false);
    auto *name = new ui::Label(QRectF(0, 167, 111, 40), content);
    name->setFont(ui::Font::system(14));
    name->setTextColor(titleColor());
    name->setTextAlignment(Qt::AlignHCenter);
    if (owner) {
        owner->m_gameIcon = icon;
        owner->m_liveNum = live;
        owner->m_gameName = name;
        QPointer<GameView> weak(owner);
        icon->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->didActionGame(sender);
        }, owner);
    }
    return content;
}

void GameView::awakeFromNib()
{
    QRVNibOwnerView::awakeFromNib();
    if (m_liveNum)
        m_liveNum->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.6));
}

// The name takes the bottom 40 points and the live count covers the icon's bottom 18.
void GameView::layoutSubviews()
{
    QRVNibOwnerView::layoutSubviews();
    if (!m_gameIcon)
        return;
    const double w = bounds().width();
    const double iconHeight = std::max(0.0, bounds().height() - 40);
    m_gameIcon->setFrame(QRectF(0, 0, w, iconHeight));
    m_liveNum->setFrame(QRectF(0, iconHeight - 18, w, 18));
    m_gameName->setFrame(QRectF(0, iconHeight, w, 40));
}

// Non-game data leaves the old texts in place; hiding an unused tile is left to
// GameTableViewCell::update.
void GameView::update(const QVariant &data)
{
    const auto game = core::unwrap<LiveGameModel>(data);
    if (game) {
        m_gameName->setText(game->name);
        m_liveNum->setText(kLiveNumberFormat.arg(game->roomNumber));
        UIButtonWebCategory::setWebBackgroundImageForState(m_gameIcon, ui::ControlState::Normal, QUrl(game->img),
                                                           ui::Image::named(kNoLive));
    }
    QRVNibOwnerView::update(data);
}

// No data is sent; the cell tells which tile it was from the tile's tag.
void GameView::didActionGame(ui::Control *) { didAction(kActionGame); }

// ---- GameTableViewCell

GameTableViewCell::GameTableViewCell(ui::View *superview) : QRVTableViewCell(kGameTableViewCell, superview)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->setBackgroundColor(pageBackground());
    // The tiles are added in order, and tile(i) depends on them staying the first subviews.
    for (int i = 0; i < 3; ++i)
        contentView()->addSubview(QRVNibOwnerView::loadFromNib<GameView>());
}

// Returns null for an index out of range or for a subview that is not a GameView.
GameView *GameTableViewCell::tile(int i) const
{
    const QList<ui::View *> views = contentView()->subviews();
    return i >= 0 && i < views.size() ? qobject_cast<GameView *>(views.at(i)) : nullptr;
}

// Games after the third are ignored, and tiles without a game are hidden. The tag (base + column)
// and the delegate are set again on each update.
void GameTableViewCell::update(const QVariant &data)
{
    const QVariantList games = data.toList();
    for (int i = 0; i < 3; ++i) {
        GameView *view = tile(i);
        if (!view)
            continue;
        if (i < games.size()) {
            view->setHidden(false);
            view->update(games.at(i));
            view->setTag(kGameTileTagBase + i);
            view->setDelegate(core::Weak<QRVViewActionProtocol>(this));
        } else {
            view->setHidden(true);
        }
    }
    QRVTableViewCell::update(data);
}

// Example: the third tile has tag base + 2 and reports column 2. The code and data are not used.
void GameTableViewCell::viewDidAction(ui::View *view, qint64, const QVariant &)
{
    if (view)
        didSelectRowColumn(view->tag() - kGameTileTagBase);
}

// Four 10-point gaps share the width. Example: width 375 gives tiles about 111.67 wide at x 10,
// 131.67 and 253.33, each inset 10 from the top.
void GameTableViewCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    const double w = bounds().width();
    const double tileWidth = std::max(0.0, (w - 40) / 3);
    for (int i = 0; i < 3; ++i) {
        if (GameView *view = tile(i))
            view->setFrame(QRectF(kMargin + i * (tileWidth + kMargin), kMargin, tileWidth, bounds().height() - kMargin));
    }
}

// Example: width 375 gives 111.67 * 335 / 224 + 40 ≈ 207, the tile's design height.
double GameTableViewCell::rowHeight() { return (screenWidth() - 40) / 3 * 335 / 224 + 40; }
