// A stand-in host for the core: records what the core asks of the system and lets a test
// set what the system answers.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct FakeHost {
    // What the system answers.
    std::string commandTail;
    bool upperCaseWholeTail = false;
    char wordSeparator = ' ';
    platform::ConsoleInfo console{false, false, 0};
    std::vector<std::string> environment;
    platform::LaunchResult launchResult{platform::LaunchOutcome::Ran, 0};

    // What the core did.
    std::string output;  // everything written, report included, in order
    std::string report;  // the report's bytes alone
    std::vector<std::string> launchedPaths;
    std::vector<std::string> launchedCommands;
    std::vector<DriverCommand> launchedParts;
    std::vector<const void*> launchReturnAddresses;
    int exitStatus = -1;
};

/// Runs one whole program run against `host`, returns the host as the run left it.
FakeHost runWithHost(FakeHost host);

/// A host whose only answer is the command tail.
FakeHost hostWithTail(const std::string& tail);
