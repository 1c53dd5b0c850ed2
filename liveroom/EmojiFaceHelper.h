#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Turns the emoji of a chat text into plain-ASCII escapes "[0x1f604]" for the wire, and such
// escapes back into characters for display; holds the input bar's emoji palette. Main thread.
class EmojiFaceHelper {
public:
    static EmojiFaceHelper &shared();

    // Every emoji escaped; everything else, escapes already present included, unchanged.
    QString faceReplaceHex(const QString &text) const;
    // Every five-digit escape that decodes to a character replaced by it; the rest as written.
    QString replaceFace(const QString &text) const;
    // One emoji sequence of two or more code units as its escapes.
    QString multibyteFaceToFaceUnicode(const QString &sequence) const;
    // "0x1f604" (prefix optional) to its character; an empty text for a left-out modifier;
    // nullopt when the value is unreadable, not a character, a control character or above U+10FFFF.
    std::optional<QString> faceUnicodeToUTF8Face(const QString &hex) const;

    const QStringList &getFaceArray() const { return m_faceArray; }
    void initFace();

    // The escape of one code unit or code point: "[0x%05x]".
    static QString escape(char32_t value);

    // Systems older than 8.4 left skin-tone modifiers out when decoding; ours draw them.
    void setSystemVersion(double version) { m_systemVersion = version; }
    double systemVersion() const { return m_systemVersion; }

private:
    EmojiFaceHelper();
    QStringList m_faceArray;
    double m_systemVersion = 9.3;
};
