#pragma once

#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/floating_panel.h"
#include "platform/keystroke_poster.h"
#include "platform/line_input.h"
#include "platform/main_queue.h"
#include "platform/memory.h"
#include "platform/pasteboard.h"
#include "platform/permissions.h"
#include "platform/rich_text.h"
#include "platform/sound.h"
#include "platform/standard_output.h"

namespace hark {

// The platform services the process is built on.
struct Platform {
    StandardOutput& standardOutput;
    LineInput& lineInput;
    MainQueue& mainQueue;
    Permissions& permissions;
    Application& application;
    Accessibility& accessibility;
    Desktop& desktop;
    Sound& sound;
    Memory& memory;
    Pasteboard& pasteboard;
    const RichText& richText;
    KeystrokePoster& keystrokePoster;
};

// The process: checks the permissions, installs the keyboard tap, announces
// "ready" (or "error" and exit status 3), then serves commands and key
// events on the main loop until standard input ends (exit status 0).
// `arguments` includes the program path. Every path ends in
// Application::exitProcess; the return value (the same status) is only
// seen where that does not end the process, as in tests.
int startUp(const std::vector<std::string>& arguments, Platform& platform);

}  // namespace hark
