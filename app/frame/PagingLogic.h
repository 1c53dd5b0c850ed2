#pragma once
// The steps both controller chains share at their list and page levels (their classes differ
// only in their bases). Internal to app/frame.
#include "app/api/BaseHttpAPI.h"
#include "app/frame/EveryNoneView.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/frame/LoadMoreView.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"

#include <QPointer>

namespace frame::detail {

// The request callbacks of `self`: they reach it only while it lives and no newer request
// generation has begun.
template <typename C>
void makeRequestBlocks(C *self, CompleteBlock &complete, ErrorBlock &error)
{
    QPointer<C> weak(self);
    const quint64 generation = self->requestGeneration();
    error = [weak, generation](const AppError &e) {
        if (weak && weak->requestGeneration() == generation)
            weak->didRequestError(e);
    };
    complete = [weak, generation](const QVariant &data) {
        if (weak && weak->requestGeneration() == generation)
            weak->didRequestComplete(data);
    };
}

// The refresh header starts a moment after it is asked (the screen has laid out by then) and stops
// a moment after the reply, so its animation is seen; both calls belong to `owner`.
inline void beginRefreshingLater(QObject *owner, const QPointer<ui::RefreshHeader> &header)
{
    core::Scheduler::shared().after(0.2, [header] {
        if (header)
            header->beginRefreshing();
    }, owner);
}

inline void endRefreshingLater(QObject *owner, const QPointer<ui::RefreshHeader> &header)
{
    core::Scheduler::shared().after(0.1, [header] {
        if (header)
            header->endRefreshing();
    }, owner);
}

// Takes the header off its table half a second later; `slot` is the owner's own member.
inline void removeRefreshHeaderLater(QObject *owner, QPointer<ui::RefreshHeader> *slot)
{
    QPointer<QObject> weak(owner);
    core::Scheduler::shared().after(0.5, [weak, slot] {
        if (!weak || !*slot)
            return;
        (*slot)->detach();
        (*slot)->deleteLater();
        *slot = nullptr;
    }, owner);
}

// A page's reply as a list; anything else (null, a model) counts as no list.
inline std::optional<QVariantList> pageList(const QVariant &data)
{
    if (data.metaType() == QMetaType::fromType<QVariantList>())
        return data.toList();
    return std::nullopt;
}

// The empty-list footer rule over the whole list. The view of a failed load goes with the next
// reply, whatever that holds.
template <typename C>
void checkShowEmptyDataTipsView(C *c, ui::TableView *table)
{
    if (!table)
        return;
    if (auto *none = qobject_cast<EveryNoneView *>(table->tableFooterView()); none && none->isFailure)
        table->setTableFooterView(new ui::View(QRectF()));
    if (!c->dataArray.isEmpty()) {
        if (qobject_cast<EveryNoneView *>(table->tableFooterView()))
            table->setTableFooterView(new ui::View(QRectF()));
        return;
    }
    c->showEmptyDataTipsViewWithString(c->emptyDataTipsContent());
}

template <typename C>
void showEmptyDataTipsViewWithString(C *c, ui::TableView *table, const QString &text)
{
    if (!table)
        return;
    if (ui::View *custom = c->showEmptyDataCustomTipsView())
        table->setTableFooterView(custom);
    else if (!text.isNull())
        table->setTableFooterView(EveryNoneView::everyNoneViewWith(text));
}

// A load that failed with nothing on the list: the empty-list view shows the error policy's tip,
// so the page says what happened and a pull asks again, instead of staying blank.
template <typename C>
void showFailureTipsView(C *c, ui::TableView *table, const AppError &error)
{
    if (!table || !c->dataArray.isEmpty())
        return;
    const QString text = UIViewControllerCategory::errorTipsText(error);
    if (text.isNull())
        return;
    EveryNoneView *none = EveryNoneView::everyNoneViewWith(text);
    if (!none)
        return;
    none->isFailure = true;
    table->setTableFooterView(none);
}

// A refresh asks page 1 again. A load-more still out is superseded: its late reply is dropped
// (new generation), so its footer stops turning here.
template <typename C>
void refresh(C *c)
{
    if (c->isLoading && c->pageIndex != 1 && c->_loadView)
        c->_loadView->endLoadMore();
    c->pageIndex = 1;
    c->newRequestGeneration();
    c->didRequest(1);
}

template <typename C>
void loadMore(C *c, ui::TableView *table)
{
    if (!c->isMoreData || c->isLoading)
        return;
    c->isLoading = true;
    if (!c->m_loadViewMade && table) {
        c->m_loadViewMade = true;
        c->_loadView = QRVNibView::loadFromNib<LoadMoreView>();
        if (c->_loadView) {
            c->_loadView->setFrame(QRectF(0, 0, table->frame().width(), LoadMoreView::kHeight));
            table->setTableFooterView(c->_loadView);
        }
    }
    c->pageIndex += 1;
    if (c->_loadView)
        c->_loadView->startLoadMore();
    c->newRequestGeneration();
    c->didRequest(c->pageIndex);
}

template <typename C>
void scrolled(C *c, ui::ScrollView *sv)
{
    const double h = sv->frame().height();
    const double content = sv->contentSize().height();
    const double y = sv->contentOffset().y();
    if ((c->isForcedLoadMore() || content >= h) && content - y - 40 <= h)
        c->loadMore();
}

// The page step of a reply, before the list level stores the whole list. `notMoreText` set:
// the text footer of the table chain.
template <typename C>
void completePage(C *c, ui::TableView *table, const QVariant &data, const QString *notMoreText)
{
    if (const auto list = pageList(data)) {
        QPointer<LoadMoreView> footer = c->_loadView;
        if (c->pageIndex == 1) {
            c->dataArray = *list;
            c->endRefreshing();
            if constexpr (requires { c->tableFooterViewWithStr(QString()); }) {
                if (notMoreText)
                    c->tableFooterViewWithStr(*notMoreText);
            }
        } else {
            core::Scheduler::shared().after(0.5, [footer] {
                if (footer)
                    footer->endLoadMore();
            }, c);
            c->dataArray.append(*list);
        }
        c->isMoreData = !list->isEmpty();
        if (list->isEmpty()) {
            if (c->pageIndex != 1 || c->m_loadViewMade) {
                core::Scheduler::shared().after(0.5, [footer] {
                    if (footer)
                        footer->notMore();
                }, c);
            }
            if constexpr (requires { c->tableFooterViewWithStr(QString()); }) {
                if (notMoreText)
                    c->tableFooterViewWithStr(*notMoreText);
            }
        }
        if (table)
            table->reloadData();
    }
    c->isLoading = false;
}

template <typename C>
void pageError(C *c)
{
    if (c->pageIndex != 1) {
        c->pageIndex -= 1;
        if (c->_loadView)
            c->_loadView->errorLoadMore();
    }
    c->isLoading = false;
}

} // namespace frame::detail
