#pragma once

// Runs the full-screen benchmark and prints its figures; answers the process's exit code.
int runFullScreenBench();
