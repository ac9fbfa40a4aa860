// The test desktops' Wayland sessions and the input the other Wayland tests
// drive them with: keys reach the focused window from the first one on, and
// a click lands where it is aimed.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "support/gtk_on_desktop.h"
#include "support/wayland_input.h"

namespace hark::testing {
namespace {

class WaylandInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.wayland()) << "HARK_DESKTOP_DIR names an X11 desktop";
    ASSERT_TRUE(startGtkOnDesktop(desktop_));
    ASSERT_STREQ(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkWaylandDisplay");
    input_ = WaylandInput::open(desktop_);
  }

  // A maximised window (sway tiles it anyway) holding `child`, shown and
  // focused.
  GtkWidget* showWindow(GtkWidget* child) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), child);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    EXPECT_TRUE(pumpGtkUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }, std::chrono::seconds(10)))
        << "the window never became active";
    return window;
  }

  const DesktopEnv& desktop_ = requireDesktop();
  std::unique_ptr<WaylandInput> input_;
};

TEST_F(WaylandInputTest, TypedKeysReachTheFocusedEntryFromTheFirstOn) {
  GtkWidget* entry = gtk_entry_new();
  showWindow(entry);
  gtk_widget_grab_focus(entry);
  for (unsigned code : {KEY_H, KEY_E, KEY_L, KEY_L, KEY_O}) input_->tap(code);
  input_->chord({KEY_LEFTSHIFT, KEY_1});
  EXPECT_TRUE(pumpGtkUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "hello!"; }))
      << "the entry holds \"" << gtk_entry_get_text(GTK_ENTRY(entry)) << "\"";
}

TEST_F(WaylandInputTest, AClickLandsWhereItIsAimed) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* left = gtk_button_new_with_label("left");
  GtkWidget* right = gtk_button_new_with_label("right");
  gtk_box_pack_start(GTK_BOX(box), left, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), right, TRUE, TRUE, 0);
  int left_clicks = 0;
  int right_clicks = 0;
  g_signal_connect_swapped(left, "clicked", G_CALLBACK(+[](int* n) { ++*n; }), &left_clicks);
  g_signal_connect_swapped(right, "clicked", G_CALLBACK(+[](int* n) { ++*n; }), &right_clicks);
  showWindow(box);
  // The window fills the first monitor (1920x1080 at the origin).
  auto click = [&](int x, int y) {
    input_->moveTo(x, y);
    pumpGtkUntil([] { return false; }, std::chrono::milliseconds(200));
    input_->button(true);
    input_->button(false);
  };
  click(1440, 540);
  ASSERT_TRUE(pumpGtkUntil([&] { return right_clicks == 1; })) << "the click did not reach the right button";
  click(480, 540);
  ASSERT_TRUE(pumpGtkUntil([&] { return left_clicks == 1; })) << "the click did not reach the left button";
  EXPECT_EQ(right_clicks, 1);
}

}  // namespace
}  // namespace hark::testing
