// halvorn-cli's request lines, in process: every line of the input is one request to a
// fresh session (manual clock, so nothing waits), and each must be answered with one
// object carrying "ok", whatever the bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli.h"
#include "state_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halvorn::cli;
    // One minute per advance at most: a month of ticks would only make the run slow.
    StateDriver state(true, 60);
    if (state.start()) __builtin_trap();  // creating an identity does not fail
    HandlerTable table;
    addEngineCommands(table, state.engineAccess());
    state.addCommands(table);

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const Json out = answer(table, line);
        if (!out.is_object() || !out.contains("ok") || !out["ok"].is_boolean()) __builtin_trap();
        // What the program prints must serialise, whatever bytes a request carried.
        (void)out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
