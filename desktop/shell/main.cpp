// tovra_email: the desktop program.
#include "gtk_shell.hpp"
#include "run.hpp"

int main() {
  tovra::desktop::GtkShell shell;
  return tovra::desktop::run(shell);
}
