/*
 * Fills in, from constants, the identity, start-up windows and permissions the shell starts from.
 */
#include "context.hpp"

#include "store/config_dir.hpp"

namespace tovra::desktop {

AppContext build_context() {
  AppContext context;
  context.product_name = "Tovra Email";
  context.version = "0.1.0";
  context.identifier = kAppIdentifier;

  WindowDefinition splash;
  splash.label = "splashscreen";
  splash.page = "splashscreen.html";
  splash.width = 440;
  splash.height = 300;
  splash.centered = true;
  splash.decorations = false;
  splash.resizable = false;
  splash.always_on_top = true;

  WindowDefinition main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Tovra Email";
  main.width = 1240;
  main.height = 820;
  main.min_width = 900;
  main.min_height = 560;
  main.visible = false;  // shown by the splash hand-over

  context.windows = {splash, main};
  // The patterns cover windows made at run time: message_window_label begins its labels with
  // "msg-", and offer_left names composers "compose-kept-1" and up. A label with another prefix
  // needs its own entry here.
  context.granted_windows = {"main", "splashscreen", "about", "compose-*", "msg-*"};
  context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return context;
}

}  // namespace tovra::desktop
