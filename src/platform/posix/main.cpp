// The POSIX host's entry point.
#include "main_flow.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
    platform::posix::setCommandArguments(argc, argv);
    runXferhub();
}
