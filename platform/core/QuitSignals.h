#pragma once

class QCoreApplication;

namespace core {

// Turns SIGTERM and SIGINT into QCoreApplication::quit() on the event loop (through a socket
// pair, outside the signal handler), so a stopped program ends as a closed one does. Once per
// process; false when the socket pair could not be made.
bool quitOnTerminationSignals(QCoreApplication &app);

} // namespace core
