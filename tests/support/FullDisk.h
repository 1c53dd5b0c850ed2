#pragma once
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A small tmpfs mounted on a temporary folder, to be filled to the last byte: a disk that is
// really full, the way a user meets it. Needs the right to mount (root, or mounts of its own);
// available() says, and where it is not, testsupport::rerunWithOwnMounts runs the test where it is.
class FullDisk {
public:
    explicit FullDisk(qint64 bytes = 256 * 1024);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool available() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Takes every free byte; free() gives them back.
    void fill();
    void free();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace testsupport
