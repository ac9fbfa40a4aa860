#include "support/kwin_fake_input.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/child_process.h"

namespace hark::testing {

void allowKwinFakeInput(const DesktopEnv& desktop, const std::filesystem::path& executable) {
    const std::filesystem::path applications = std::filesystem::path(desktop.at("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(applications);
    const std::filesystem::path file =
        applications / ("hark-fake-input-" + executable.filename().string() + ".desktop");
    if (std::filesystem::exists(file)) return;
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=hark test input\nNoDisplay=true\nExec="
                        << executable.string() << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    // KWin looks the file up in the KDE service database, which would take
    // it in only some time later: rebuilt now, the next client has it.
    ChildProcess rebuild({"kbuildsycoca5"}, childEnvironment(desktop));
    rebuild.closeStdin();
    if (rebuild.waitExit(std::chrono::seconds(30)) != 0) throw std::runtime_error("kbuildsycoca5 failed");
}

}  // namespace hark::testing
