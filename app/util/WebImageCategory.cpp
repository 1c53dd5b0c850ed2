/*
 * Binds net::ImageCache loads to image views and buttons. Each target has a slot name: "image" for
 * views, and kind plus state for buttons. A new load in the same slot replaces the old one. The
 * setter goes through a QPointer, so a result that arrives after the target is destroyed is
 * dropped. The caller's three-argument callback is adapted to the cache's completion, which also
 * carries the cache type.
 */
#include "app/util/WebImageCategory.h"

#include <QPointer>

namespace {

const QString kImageSlot = QStringLiteral("image");

net::ImageCache::Completion wrap(WebImageCompleted completed)
{
    // An empty callback gives an empty completion, so the cache gets no call to make.
    if (!completed)
        return {};
    return [completed](const QImage &image, const std::optional<net::Error> &error, net::ImageCacheType,
                       const QUrl &url) { completed(image, error, url); };
}

QString buttonSlot(const char *what, ui::ControlState state)
{
    // A separate slot for each kind and state, e.g. "background:" plus the state's number, keeps a
    // button's image and background loads from cancelling each other.
    return QString::fromLatin1(what) + QLatin1Char(':') + QString::number(unsigned(state));
}

} // namespace

namespace UIImageViewWebCategory {

void setImageWithStrURL(ui::ImageView *view, const QString &url, const QImage &placeholder, WebImageCompleted completed)
{
    if (!view)
        return;
    if (url.isEmpty()) {
        // Cancels any load in flight for this view, so a late result cannot overwrite the
        // placeholder.
        net::ImageCache::shared().cancel(view, kImageSlot);
        if (!placeholder.isNull())
            view->setImage(placeholder);
        return;
    }
    setImageWithURL(view, QUrl(url), placeholder, std::move(completed));
}

void setImageWithURL(ui::ImageView *view, const QUrl &url, const QImage &placeholder, WebImageCompleted completed)
{
    if (!view)
        return;
    QPointer<ui::ImageView> guard(view);
    net::ImageCache::shared().setImage(
        view, kImageSlot, url, placeholder,
        [guard](const QImage &image) {
            // The view may be gone by the time the image arrives.
            if (guard)
                guard->setImage(image);
        },
        wrap(std::move(completed)));
}

} // namespace UIImageViewWebCategory

namespace UIButtonWebCategory {

void setImageForState(ui::Button *button, ui::ControlState state, const QUrl &url, const QImage &placeholder)
{
    if (!button)
        return;
    QPointer<ui::Button> guard(button);
    net::ImageCache::shared().setImage(button, buttonSlot("image", state), url, placeholder,
                                       [guard, state](const QImage &image) {
                                           if (guard)
                                               guard->setImage(image, state);
                                       });
}

void setWebBackgroundImageForState(ui::Button *button, ui::ControlState state, const QUrl &url, const QImage &placeholder)
{
    // Same as the full version, with no completion callback.
    setBackgroundImageForState(button, state, url, placeholder, {});
}

void setBackgroundImageForState(ui::Button *button, ui::ControlState state, const QUrl &url, const QImage &placeholder,
                                WebImageCompleted completed)
{
    if (!button)
        return;
    QPointer<ui::Button> guard(button);
    net::ImageCache::shared().setImage(
        button, buttonSlot("background", state), url, placeholder,
        [guard, state](const QImage &image) {
            if (guard)
                guard->setBackgroundImage(image, state);
        },
        wrap(std::move(completed)));
}

} // namespace UIButtonWebCategory
