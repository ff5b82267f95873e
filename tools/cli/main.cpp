// halvorn-cli: the engine and the messenger state, scriptable. One state object (and
// so one identity at a time) for the life of the process; one answer line per request
// line, flushed at once. Nothing else is printed and nothing is written anywhere.
//
//     halvorn-cli [--manual-clock]
//
// With --manual-clock, time stands still until an "advance" request moves it.
#include <iostream>
#include <string>
#include <string_view>

#include "cli.h"
#include "crypto/secure_memory.h"
#include "platform/process_protection.h"
#include "state_commands.h"

int main(int argc, char** argv) {
    using namespace halvorn;
    protectProcess();
    if (const auto heap = crypto::initSecureHeap(); heap != crypto::SecureHeap::locked)
        std::cerr << "halvorn-cli: " << crypto::secureHeapWarning(heap) << '\n';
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

    // Creating the state object creates the identity; its failure ends the process with
    // "Failed to initialize Apple CryptoKit ML-KEM-1024 engine: " and the description.
    cli::StateDriver state(manualClock);

    cli::HandlerTable table;
    cli::addEngineCommands(table, state.engineAccess());
    state.addCommands(table);

    std::string line;
    for (;;) {
        const cli::LineRead read = cli::readRequestLine(std::cin, line);
        if (read == cli::LineRead::end) break;
        const cli::Json out =
            read == cli::LineRead::tooLong
                ? cli::failure("request line longer than " +
                               std::to_string(cli::maxRequestLineBytes) + " bytes")
                : cli::answer(table, line);
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
    }
    return 0;
}
