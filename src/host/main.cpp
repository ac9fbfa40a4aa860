#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/linux/fd_line_input.h"
#include "platform/linux/fd_standard_output.h"
#include "platform/linux/glib_main_queue.h"
#include "platform/linux/gtk_application.h"
#include "platform/linux/linux_permissions.h"
#include "platform/linux/quiet_logging.h"
#include "platform/linux/session_bus.h"

int main(int argc, char** argv) {
    hark::silenceLibraryLogging();
    hark::preventBusAutolaunch();
    hark::FdStandardOutput standardOutput;
    hark::FdLineInput lineInput;
    hark::GlibMainQueue mainQueue;
    hark::LinuxPermissions permissions;
    hark::GtkApplication application;
    hark::Platform platform{standardOutput, lineInput, mainQueue, permissions, application};
    return hark::startUp(std::vector<std::string>(argv, argv + argc), platform);
}
