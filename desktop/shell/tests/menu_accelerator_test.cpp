// The menu model's accelerators as GTK reads them.
#include <gtest/gtest.h>

#include "menu_bar.hpp"

namespace tovra::desktop {
namespace {

// Each case is checked twice: the converted string must match exactly, then GTK must parse that
// string into the expected key and modifiers.
TEST(MenuAccelerator, CmdOrCtrlIsControlAndEveryKeyParses) {
  struct Case {
    const char* model;
    const char* gtk;
    guint key;
    GdkModifierType modifiers;
  };
  // Letters come out lowercase, so "CmdOrCtrl+Shift+N" still expects GDK_KEY_n and Shift shows
  // only in the mask; the comma needs its key name.
  const Case cases[] = {
      {"CmdOrCtrl+N", "<Control>n", GDK_KEY_n, GDK_CONTROL_MASK},
      {"CmdOrCtrl+Shift+N", "<Control><Shift>n", GDK_KEY_n, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {"CmdOrCtrl+,", "<Control>comma", GDK_KEY_comma, GDK_CONTROL_MASK},
      {"CmdOrCtrl+2", "<Control>2", GDK_KEY_2, GDK_CONTROL_MASK},
      {"CmdOrCtrl+F", "<Control>f", GDK_KEY_f, GDK_CONTROL_MASK},
  };
  for (const Case& c : cases) {
    std::string made = gtk_accelerator(c.model);
    EXPECT_EQ(made, c.gtk) << c.model;
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(made.c_str(), &key, &modifiers);
    EXPECT_EQ(key, c.key) << c.model;
    EXPECT_EQ(modifiers, c.modifiers) << c.model;
  }
  // With no key to press, the result is empty, not a lone "<Control>".
  EXPECT_EQ(gtk_accelerator(""), "");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl"), "");
}

// Every accelerator of the real menu is one GTK accepts.
TEST(MenuAccelerator, TheWholeMenuParses) {
  // A named std::function, because the lambda has to call itself.
  std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      // Children go first: the `continue` below would otherwise skip the submenu of an item
      // without an accelerator.
      walk(item.children);
      if (item.accelerator.empty()) continue;
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(gtk_accelerator(item.accelerator).c_str(), &key, &modifiers);
      // GTK leaves the key at 0 when it cannot parse the string.
      EXPECT_NE(key, 0u) << item.id << " " << item.accelerator;
      EXPECT_TRUE(modifiers & GDK_CONTROL_MASK) << item.id;
    }
  };
  walk(build_menu(Settings{}).submenus);
}

}  // namespace
}  // namespace tovra::desktop
