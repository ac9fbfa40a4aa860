#include "platform/linux/wayland/wayland_connection.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

// Globals each compositor offers here (sway 1.7, KWin 5.27, mutter 43), cut
// to the ones that tell them apart, and a bare compositor.
TEST(CompositorOffering, NamesTheCompositorByItsGlobals) {
    struct Case {
        std::map<std::string, std::uint32_t> globals;
        Compositor expected;
    };
    const Case cases[] = {
        {{{"wl_seat", 7}, {"zwlr_layer_shell_v1", 4}, {"zwlr_data_control_manager_v1", 2},
          {"zwlr_virtual_pointer_manager_v1", 2}, {"org_kde_kwin_idle", 1},
          {"org_kde_kwin_server_decoration_manager", 1}},
         Compositor::wlroots},
        {{{"wl_seat", 8}, {"zwlr_layer_shell_v1", 3}, {"zwlr_data_control_manager_v1", 2},
          {"org_kde_plasma_shell", 8}, {"org_kde_kwin_server_decoration_manager", 1}},
         Compositor::kwin},
        {{{"wl_seat", 8}, {"gtk_shell1", 5}, {"gtk_primary_selection_device_manager", 1}}, Compositor::mutter},
        {{{"wl_seat", 7}, {"xdg_wm_base", 3}}, Compositor::other},
        {{}, Compositor::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compositorOffering(c.globals), c.expected) << c.globals.size() << " globals";
    }
}

}  // namespace
}  // namespace hark
