// HalvornApp: the process entry of the desktop application.
#include <QtQml/qqmlextensionplugin.h>

#include "app/command_line.h"
#include "app/run_application.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

int main(int argc, char** argv) {
    if (const auto status = halvorn::app::handleCommandLine(argc, argv)) return *status;
    return halvorn::app::runApplication(argc, argv);
}
