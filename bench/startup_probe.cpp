// The application with a stopwatch: runs the real entry point and, after the first
// presented frame of the inbox, prints when that frame came (CLOCK_REALTIME, so the
// calling script can subtract its own launch time), then lets the application run
// with its seed data for a moment and prints the resident memory before quitting.
//
//   first_frame_epoch_ns=<ns>
//   rss_kb=<kB> hwm_kb=<kB>
#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/run_application.h"
#include "proc_status.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

int main(int argc, char** argv) {
    // How long the application runs after its first frame before memory is read.
    const int settleMs = argc > 1 ? std::atoi(argv[1]) : 3000;
    halvorn::app::LaunchHooks hooks;
    hooks.joinRunningInstance = false;
    hooks.firstFrame = [settleMs] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("first_frame_epoch_ns=%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
        QTimer::singleShot(settleMs, qGuiApp, [] {
            std::printf("rss_kb=%ld hwm_kb=%ld\n", statusField("VmRSS"), statusField("VmHWM"));
            std::fflush(stdout);
            QGuiApplication::quit();
        });
    };
    return halvorn::app::runApplication(argc, argv, hooks);
}
