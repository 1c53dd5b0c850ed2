#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace devservice {

// Text in another charset (GBK, ISO-8859-1 ...) through iconv; nothing when the charset is unknown
// or cannot hold the text.
std::optional<QByteArray> encodeText(const QString &text, const QString &charset);

} // namespace devservice
