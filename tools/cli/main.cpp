// halvorn-cli: the engine and the messenger state, scriptable. One state object (and
// so one identity at a time) for the life of the process; one answer line per request
// line, flushed at once. Nothing else is printed and nothing is written anywhere.
//
//     halvorn-cli [--manual-clock]      (or --help, --version)
//
// With --manual-clock, time stands still until an "advance" request moves it.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "cli.h"
#include "crypto/secure_memory.h"
#include "halvorn_version.h"
#include "platform/process_protection.h"
#include "state_commands.h"

namespace {

// The same conventions as the desktop application's command line: help and version
// on standard output with status 0; a usage error as one line, then the usage, on
// standard error with status 2.
constexpr std::string_view usage =
    "Usage: halvorn-cli [options]\n"
    "Answers JSON Lines requests on standard input, one answer line per request line, with\n"
    "one identity and one messenger state for the life of the process. See halvorn-cli(1).\n"
    "\n"
    "Options:\n"
    "  -h, --help      Displays help on commandline options.\n"
    "  -v, --version   Displays version information.\n"
    "  --manual-clock  Time stands still until an \"advance\" request moves it.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace halvorn;
    protectProcess();
    std::ios::sync_with_stdio(false);

    bool manualClock = false;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--manual-clock") {
            manualClock = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "-v" || arg == "--version") {
            version = true;
        } else {
            // Worded as Qt's parser words it for the desktop application.
            const auto name = arg.find_first_not_of('-');
            const bool option = name > 0 && name != std::string_view::npos;
            std::cerr << "halvorn-cli: " << (option ? "Unknown option '" : "Unexpected argument '")
                      << (option ? arg.substr(name) : arg) << "'.\n"
                      << usage << std::flush;
            return 2;
        }
    }
    if (help) {
        std::cout << usage << std::flush;
        return 0;
    }
    if (version) {
        std::cout << "halvorn-cli " << projectVersion << '\n' << std::flush;
        return 0;
    }

    // Before the first key exists.
    if (const auto heap = crypto::initSecureHeap(); heap != crypto::SecureHeap::locked)
        std::cerr << "halvorn-cli: " << crypto::secureHeapWarning(heap) << '\n';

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
