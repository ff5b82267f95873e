// The application entry: one state object on the desktop services, the bridge, and
// the main window. main() is only a call to this; the start-up probe under bench/
// calls it too, with a hook on the first presented frame.
#pragma once

#include <functional>

namespace halvorn::app {

struct LaunchHooks {
    // Runs on the main thread once the main window has presented its first frame.
    std::function<void()> firstFrame;
    // false: start even while another instance runs (the start-up probe measures a
    // fresh start, whatever the user has open).
    bool joinRunningInstance = true;
};

int runApplication(int& argc, char** argv, const LaunchHooks& hooks = {});

}  // namespace halvorn::app
