// One kemtrack run: open the input, register the object, track every frame,
// write the results, the rendering, the figures and the plots.
#ifndef KEMTRACK_SESSION_H
#define KEMTRACK_SESSION_H

#include <string>

#include <kem/kem.h>

#include "groundtruth.h"
#include "options.h"

namespace kemtrack {

// Returns the process exit code; every failure has printed one line
// "kemtrack: ..." on standard error.
int run_session(const Options& options);

}  // namespace kemtrack

#endif
