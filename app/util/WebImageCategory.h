#pragma once
#include "platform/net/ImageCache.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

#include <QUrl>

// Web images for image views and buttons through net::ImageCache: the placeholder at once, the
// image when it arrives; a newer call for the same view (and button state) supersedes an older one.
// The callback gets (image, error, image URL) when loading ends.
using WebImageCompleted = std::function<void(const QImage &image, const std::optional<net::Error> &error, const QUrl &url)>;

namespace UIImageViewWebCategory {

// A non-empty text: loads the URL made from it. An empty text: the placeholder (when given)
// becomes the image at once, else the view is left as it is; the callback is not called. Either
// way an earlier load of the view is dropped.
void setImageWithStrURL(ui::ImageView *view, const QString &url, const QImage &placeholder = {},
                        WebImageCompleted completed = {});
// Loads the URL itself, with no checks on it.
void setImageWithURL(ui::ImageView *view, const QUrl &url, const QImage &placeholder = {},
                     WebImageCompleted completed = {});

} // namespace UIImageViewWebCategory

namespace UIButtonWebCategory {

void setImageForState(ui::Button *button, ui::ControlState state, const QUrl &url, const QImage &placeholder = {});
void setWebBackgroundImageForState(ui::Button *button, ui::ControlState state, const QUrl &url,
                                   const QImage &placeholder = {});
void setBackgroundImageForState(ui::Button *button, ui::ControlState state, const QUrl &url, const QImage &placeholder,
                                WebImageCompleted completed);

} // namespace UIButtonWebCategory
