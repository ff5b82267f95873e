// HalvornApp: the process entry of the desktop application.
#include <QtQml/qqmlextensionplugin.h>

#include "app/run_application.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

int main(int argc, char** argv) {
    return halvorn::app::runApplication(argc, argv);
}
