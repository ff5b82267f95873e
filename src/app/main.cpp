// HalvornApp: the process entry of the desktop application.
#include <QtQml/qqmlextensionplugin.h>

#include <iostream>

#include "app/command_line.h"
#include "app/run_application.h"
#include "crypto/secure_memory.h"
#include "platform/process_protection.h"

// Runs the startup steps in order: process protection, command line, secure heap, application. A
// command line that yields a status ends the process with that status.
Q_IMPORT_QML_PLUGIN(HalvornPlugin)

int main(int argc, char** argv) {
    halvorn::protectProcess();
    if (const auto status = halvorn::app::handleCommandLine(argc, argv)) return *status;
    // Any state other than locked is reported on stderr, and startup goes on.
    if (const auto heap = halvorn::crypto::initSecureHeap();
        heap != halvorn::crypto::SecureHeap::locked)
        std::cerr << "halvorn: " << halvorn::crypto::secureHeapWarning(heap) << '\n';
    return halvorn::app::runApplication(argc, argv);
}
