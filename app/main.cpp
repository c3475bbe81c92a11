// The entry point: sets up the platform and the console, then runs the dialogue.
#include "app/console.h"
#include "app/main_loop.h"
#include "support/platform.h"

int main() {
  PlatformStartup();
  ConsoleStartup();
  RunDialogue();
  return 0;
}
