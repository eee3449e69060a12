// kemtrack: tracks one object through a video with the kem library.
#include <cstdio>

#include <kem/kem.h>

#include "options.h"
#include "session.h"

// Turns the command line into an exit status. Parsing comes first, so a usage error wins even when
// --help is also given; help and version then end the run before any input is opened, and help
// goes first when both are set.
int main(int argc, char** argv) {
    kemtrack::Options options;
    std::string problem;
    if (!kemtrack::parse_options(argc, argv, &options, &problem)) {
        std::fprintf(stderr, "kemtrack: %s (see kemtrack --help)\n", problem.c_str());
        return kemtrack::kExitUsage;
    }
    if (options.help) {
        std::fputs(kemtrack::help_text(), stdout);
        return kemtrack::kExitOk;
    }
    if (options.version) {
        kem_object_tracking_config config;
        kem_object_tracking_get_default_config(&config);
        std::printf("kemtrack with %s\n", config.version.description);
        return kemtrack::kExitOk;
    }
    return kemtrack::run_session(options);
}
