// The entry point: sets up the platform; with arguments runs one job from the
// command line, else the console and the dialogue.
#include "app/job.h"
#include "app/main_loop.h"
#include "app/progress_line.h"
#include "support/console.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  PlatformStartup();
  TakeBackProgressLineOnEndingSignals();
  if (argc > 1) return RunCommandLine("krv", argc, argv);
  ConsoleStartup();
  RunDialogue();
  return 0;
}
