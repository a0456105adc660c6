// valdoren: a USGS 7.5-minute SDTS DEM to an 8-bit gray TGA image.
// Without arguments it is the interactive dialogue; with them, the command
// line (see valdoren(1)).
#include "valdoren.h"

#include "cli/cli.h"
#include "console/console.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <csignal>
#include <exception>

int main(int argc, char **argv) {
  // Before any file is opened: a closed standard descriptor would otherwise
  // be taken by one, and messages meant for the user would go into it.
  if (!guard_standard_descriptors())
    return 1;
    // Past a file-size limit a write should fail and be reported, not kill the
    // program with half an image on disk; a reader that has gone, the same.
    // (Windows has neither signal: a write there just fails.)
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (argc > 1)
    return run_command_line(argc, platform::arguments_in_utf8(argc, argv));
  try {
    valdoren Mydem;
  } catch (const std::exception &failure) {
    // What the dialogue showed comes before the message.
    terminal_console().flush();
    return report_failure(failure);
  }
  return 0;
}
