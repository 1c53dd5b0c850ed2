#pragma once
// Without a session bus in the environment, Qt's accessibility bridge asks libdbus for one as the
// first window shows, and libdbus then starts a bus of its own (dbus-launch, and a bus daemon left
// running after the client) while the window waits for it. Nothing of ours would use such a bus
// (the keychain never looks for one; assistive technologies need the user's own session bus, which
// is then named in the environment), so while one of these guards lives, that lookup fails at once.

#include <QByteArray>

class NoBusAutolaunch {
public:
    NoBusAutolaunch();
    ~NoBusAutolaunch();
    NoBusAutolaunch(const NoBusAutolaunch &) = delete;
    NoBusAutolaunch &operator=(const NoBusAutolaunch &) = delete;

    // Whether the guard stands in for a missing bus (false when there is one to find).
    bool active() const { return m_active; }

private:
    bool m_active = false;
};
