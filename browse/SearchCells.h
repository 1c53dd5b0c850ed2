#pragma once
#include "kit/QRVTableViewCell.h"
#include "platform/ui/Control.h"

#include <QPointer>
#include <QSizeF>

// The hot-word row of the search screen: one bordered button per hot word, laid out in rows that
// wrap before the screen's right margin. A released button reports 65537 with its title.
class HotNameViewCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit HotNameViewCell(ui::View *superview = nullptr);

    // The hot words (a list of wrapped SearchHotModel) -> the row height; 74 for anything else.
    static double cellHeightForData(const QVariant &data);
    // The size of `text` in the system font of `fontSize`, inside 999 x 25.
    static QSizeF getSizeByString(const QString &text, double fontSize);

    // A list lays the buttons out again; other data is ignored.
    void update(const QVariant &data) override;
    void addHotViewWith(const QVariantList &words);

    void touchDownButton(ui::Button *button);
    void touchUpInsideButton(ui::Button *button);
    void touchDragOutsideButton(ui::Button *button);
    void touchDragInsideButton(ui::Button *button);

    // The word buttons, in order.
    QList<ui::Button *> hotButtons() const;
};

// One recent search: its title button (65538) and a remove button (65539), both with the text.
class RecentSearchNameViewCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit RecentSearchNameViewCell(ui::View *superview = nullptr);

    // A text becomes the button's title; other data is ignored.
    void update(const QVariant &data) override;
    void didActionSearch();
    void didActionMoveRecent();

    ui::Button *recentHotButton() const { return m_recentHotButton; }
    ui::Button *removeButton() const { return m_removeButton; }
    void layoutSubviews() override;

private:
    QPointer<ui::Button> m_recentHotButton;
    QPointer<ui::Button> m_removeButton;
};

// The last row of the recent searches: its button clears them all (65540).
class ClearRecentSearchViewCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit ClearRecentSearchViewCell(ui::View *superview = nullptr);

    void didActionCleanRecentSearch();
    ui::Button *cleanButton() const { return m_cleanButton; }
    void layoutSubviews() override;

private:
    QPointer<ui::Button> m_cleanButton;
};
