// Finding a transfer's LDEF and CEL0 modules from what the user names: the
// transfer's folder or any of its modules.
#ifndef VALDOREN_CLI_TRANSFER_H
#define VALDOREN_CLI_TRANSFER_H

#include "converter/job.h"

#include <string>

// The job's LDEF and CEL0 paths for TRANSFER, or a stop naming it.
BatchJob find_transfer(const std::string &transfer);

#endif
