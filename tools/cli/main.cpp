// halvorn-cli: the engine, scriptable. One identity for the life of the process;
// one answer line per request line, flushed at once. Nothing else is printed and
// nothing is written anywhere.
#include <iostream>
#include <string>

#include "cli.h"

int main() {
    using namespace halvorn;
    std::ios::sync_with_stdio(false);

    std::shared_ptr<const PQCryptoEngine> engine;
    try {
        engine = std::make_shared<const PQCryptoEngine>();
    } catch (const CryptoError& e) {
        std::cerr << "Failed to initialize Apple CryptoKit ML-KEM-1024 engine: " << e.description() << "\n";
        return 1;
    }

    cli::HandlerTable table;
    cli::addEngineCommands(table, {[&] { return engine; },
                                   [&] {
                                       auto fresh = std::make_shared<const PQCryptoEngine>();
                                       engine = std::move(fresh);
                                   }});

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const cli::Json out = cli::answer(table, line);
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    }
    return 0;
}
