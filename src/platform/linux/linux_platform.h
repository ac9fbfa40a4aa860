#pragma once

#include <chrono>
#include <memory>

#include "host/startup.h"
#include "platform/linux/process/fd_line_input.h"
#include "platform/linux/process/fd_standard_output.h"
#include "platform/linux/process/glib_main_queue.h"
#include "platform/linux/process/glibc_memory.h"
#include "platform/linux/richtext/linux_rich_text.h"
#include "platform/linux/sound/linux_sound.h"

namespace hark {

class DisplayConnection;
class MutterRemoteDesktop;
class WaylandConnection;

enum class SessionKind { x11, wayland };

// The Linux services of the process, chosen once at start for the session
// it runs in: a Wayland session when $WAYLAND_DISPLAY names a compositor
// that answers, else X11. In a Wayland session nothing speaks X11 (no X key
// watch, XTEST or X clipboard), even where Xwayland runs.
class LinuxPlatform {
public:
    // Each of the X server, the compositor and the session bus is waited for
    // at most this long.
    static constexpr std::chrono::milliseconds kDisplayDeadline{400};
    static constexpr std::chrono::milliseconds kBusDeadline{600};
    // kglobalaccel's registration in a Wayland session, after the bus check:
    // the first line still comes within 1.5 s when the bus never answers.
    static constexpr std::chrono::milliseconds kShortcutDeadline{400};

    LinuxPlatform();
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    SessionKind session() const { return wayland_ ? SessionKind::wayland : SessionKind::x11; }
    Platform& platform() { return *platform_; }

private:
    void buildX11();
    void buildWayland();

    FdStandardOutput standardOutput_;
    FdLineInput lineInput_;
    GlibMainQueue mainQueue_;
    GlibcMemory memory_;
    LinuxRichText richText_;
    LinuxSound sound_;
    std::unique_ptr<WaylandConnection> wayland_;
    std::unique_ptr<DisplayConnection> display_;
    // Declared before the services made on it, so it outlives them.
    std::unique_ptr<MutterRemoteDesktop> gnomeSession_;
    std::unique_ptr<Permissions> permissions_;
    std::unique_ptr<Application> application_;
    std::unique_ptr<Accessibility> accessibility_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<KeystrokePoster> keystrokePoster_;
    std::unique_ptr<Platform> platform_;
    bool keysWatched_ = false;  // a Wayland session's key source works
};

}  // namespace hark
