// halvorn-cli: the engine and the messenger state, scriptable. One state object (and
// so one identity at a time) for the life of the process; one answer line per request
// line, flushed at once. Nothing else is printed and nothing is written anywhere.
//
//     halvorn-cli [--manual-clock]
//
// With --manual-clock, time stands still until an "advance" request moves it.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "cli.h"
#include "state_commands.h"

int main(int argc, char** argv) {
    using namespace halvorn;
    std::ios::sync_with_stdio(false);

    bool manualClock = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--manual-clock") {
            manualClock = true;
        } else {
            std::cerr << "usage: halvorn-cli [--manual-clock]\n";
            return 2;
        }
    }

    // Creating the state object creates the identity; without one the process stops.
    cli::StateDriver state(manualClock);
    if (const auto failure = state.start()) {
        std::cerr << *failure << '\n';
        return EXIT_FAILURE;
    }

    cli::HandlerTable table;
    cli::addEngineCommands(table, state.engineAccess());
    state.addCommands(table);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const cli::Json out = cli::answer(table, line);
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
    }
    return 0;
}
