#pragma once
#include <QString>

// MD5 and address checks on texts.
namespace NSStringMD5 {

// MD5 of the UTF-8 bytes as 32 uppercase hexadecimal characters.
QString MD5String(const QString &text);
// Whether the whole text is an http or https address of the app's address pattern.
bool isURL(const QString &text);

} // namespace NSStringMD5
