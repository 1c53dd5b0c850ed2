// The tabbed pager: building page 0 before titles, placing neighbours, parking and recycling
// controllers by reuse identifier with their saved state, and the strip's pill widths.
#include "app/frame/BaseTabScrollViewController.h"

#include <gtest/gtest.h>

namespace {

// A page that keeps a state map; counts what the pager asked of it.
class Page : public BaseViewController, public ViewControllerReuseProtocol {
public:
    explicit Page(const QString &id) : m_id(id) {}
    QString reuseIdentifier() const override { return m_id; }
    QVariant reuseData() override { return state; }
    void setReuseData(const QVariant &data) override
    {
        state = data.toMap();
        ++restores;
    }
    QVariantMap state;
    int restores = 0;

private:
    QString m_id;
};

class Pager : public BaseTabScrollViewController {
public:
    int built = 0;
    ui::ViewController *pageViewController(qint64) override
    {
        ++built;
        return new Page("page");
    }
    QString pageViewControllerReuseIdentifier(qint64) override { return "page"; }
    QVariant pageViewControllerReuseData(qint64 index) override { return QVariantMap{{"index", index}}; }
};

Page *shown(Pager &p, qint64 i) { return dynamic_cast<Page *>(p.showPageDictionary().value(i).data()); }

TEST(UiPager, PageZeroIsBuiltBeforeTitlesAndNotRebuiltByThem)
{
    Pager p;
    p.view();
    EXPECT_EQ(p.selectIndex(), 0);
    EXPECT_EQ(p.built, 1);
    Page *first = shown(p, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state.value("index").toInt(), 0);
    EXPECT_TRUE(p.tabScrollView()->isHidden());

    p.setTabTitles({"推荐", "王者荣耀", "和平精英", "英雄联盟手游"});
    EXPECT_FALSE(p.tabScrollView()->isHidden());
    EXPECT_FALSE(p.lineLayer()->isHidden());
    EXPECT_EQ(p.built, 1);
    EXPECT_EQ(shown(p, 0), first);
    EXPECT_EQ(p.contentScrollView()->contentSize().width(), 4 * BaseTabScrollViewController::shortSide());
    EXPECT_EQ(p.nextIndex(), -1); // worked out when page 0 was selected, before the titles
    EXPECT_EQ(p.lastIndex(), -1);
}

TEST(UiPager, RecyclesParkedControllersAndRestoresSavedState)
{
    Pager p;
    p.view();
    p.setTabTitles({"a", "b", "c", "d"});
    Page *a = shown(p, 0);
    a->state = {{"rows", 7}};

    // Page 1: page 0 is a neighbour still cached under its own index, so it simply comes back.
    p.setSelectIndex(1);
    Page *b = shown(p, 1);
    ASSERT_TRUE(b);
    EXPECT_NE(b, a);
    EXPECT_EQ(shown(p, 0), a);
    EXPECT_EQ(p.built, 2);
    EXPECT_EQ(b->view()->frame().x(), BaseTabScrollViewController::shortSide());
    EXPECT_EQ(p.contentScrollView()->contentOffset().x(), BaseTabScrollViewController::shortSide());
    b->state = {{"rows", 11}};

    // Page 2: page 0's controller is recycled after its state is saved under 0.
    p.setSelectIndex(2);
    EXPECT_EQ(shown(p, 2), a);
    EXPECT_EQ(p.pageViewControllerData().value(0).toMap().value("rows").toInt(), 7);
    EXPECT_EQ(a->state.value("index").toInt(), 2); // the default of a never-saved index
    EXPECT_EQ(shown(p, 1), b);
    a->state = {{"rows", 5}};

    // Back to 0: rebuilt from its saved state; 1 comes back untouched.
    p.setSelectIndex(0);
    EXPECT_EQ(shown(p, 0), a);
    EXPECT_EQ(a->state.value("rows").toInt(), 7);
    EXPECT_EQ(p.pageViewControllerData().value(2).toMap().value("rows").toInt(), 5);
    EXPECT_EQ(b->state.value("rows").toInt(), 11);

    // To the last page: its neighbour 2 has a saved state and is rebuilt before page 3.
    p.setSelectIndex(3);
    EXPECT_EQ(p.nextIndex(), -1);
    ASSERT_TRUE(shown(p, 2));
    EXPECT_EQ(shown(p, 2)->state.value("rows").toInt(), 5);
    ASSERT_TRUE(shown(p, 3));
    EXPECT_EQ(shown(p, 3)->state.value("index").toInt(), 3);
    EXPECT_EQ(p.built, 2); // controllers follow the pages placed at once, not the categories

    // Selecting the selected page does nothing.
    const int restores = shown(p, 3)->restores;
    p.setSelectIndex(3);
    EXPECT_EQ(shown(p, 3)->restores, restores);
}

TEST(UiPager, CachedControllerComesBackWithItsOwnState)
{
    Pager p;
    p.view();
    p.setTabTitles({"a", "b"});
    p.setSelectIndex(1);
    Page *one = shown(p, 1);
    ASSERT_TRUE(one);
    one->state = {{"scroll", 120}};
    // Last page: no next neighbour.
    EXPECT_EQ(p.nextIndex(), -1);
    p.setSelectIndex(0);
    p.setSelectIndex(1);
    // Page 1 was cached under its own index and neighboured 0: it returns untouched.
    EXPECT_EQ(shown(p, 1)->state.value("scroll").toInt(), 120);
}

TEST(UiPager, PillWidthsAndSwipe)
{
    Pager p;
    p.view();
    p.setTabTitles({"短", "一个非常非常长的游戏分类名称"});
    EXPECT_EQ(p.hScrollViewWidthForColumnAtIndex(p.tabScrollView(), 0), 90);
    EXPECT_GT(p.hScrollViewWidthForColumnAtIndex(p.tabScrollView(), 1), 90);
    EXPECT_EQ(p.hScrollViewWidthForColumnAtIndex(p.tabScrollView(), 5), 90);

    // The end of a swipe selects the page under the content offset; the strip's own is ignored.
    p.contentScrollView()->setContentOffset(QPointF(BaseTabScrollViewController::shortSide() * 1.0, 0));
    p.scrollViewDidEndDecelerating(p.tabScrollView());
    EXPECT_EQ(p.selectIndex(), 0);
    p.scrollViewDidEndDecelerating(p.contentScrollView());
    EXPECT_EQ(p.selectIndex(), 1);
    p.hScrollViewDidSelectColumnAtIndex(p.tabScrollView(), 0);
    EXPECT_EQ(p.selectIndex(), 0);
}

} // namespace
