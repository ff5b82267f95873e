// The desktop application's command line: --help, --version, and the standard
// options of Qt GUI applications (-platform, -reverse, ...), which QGuiApplication
// then takes out of argv itself. Read before any window system is touched, so that
// --help and --version work without a display.
#pragma once

#include <optional>

namespace halvorn::app {

// Prints the help, the version or a usage error where one was asked for or made.
// Returns the exit status then (0, or 2 for a usage error), and nothing when the
// application should start.
std::optional<int> handleCommandLine(int argc, char** argv);

}  // namespace halvorn::app
