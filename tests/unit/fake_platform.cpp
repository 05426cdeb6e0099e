/*
 * Implements the platform functions on top of one global FakeHost, so that the real main flow can
 * run inside a test. runWithHost installs the host, starts runXferhub and returns the host with
 * its records once endProcess has jumped back. Because this state is shared, runs must follow one
 * another and cannot overlap.
 */
#include "tests/unit/fake_platform.h"

#include <csetjmp>

#include "main_flow.h"

namespace {
FakeHost currentHost;
// A writable copy for the core to change in place; commandTail itself stays as the test gave it.
std::string tailStorage;
std::jmp_buf processEnd;
}  // namespace

FakeHost runWithHost(FakeHost host) {
    // Replacing the whole host also clears what an earlier run recorded.
    currentHost = std::move(host);
    tailStorage = currentHost.commandTail;
    // The core holds no destructors, so leaving it by longjmp at the process end is safe.
    if (setjmp(processEnd) == 0) runXferhub();
    return currentHost;
}

FakeHost hostWithTail(const std::string& tail) {
    FakeHost host;
    host.commandTail = tail;
    return host;
}

namespace platform {

SystemCommandTail systemCommandTail() {
    return SystemCommandTail{
        MutableText{tailStorage.data(), tailStorage.size()}, currentHost.upperCaseWholeTail, currentHost.wordSeparator};
}

ConsoleInfo queryConsole() { return currentHost.console; }

void writeOutput(TextView bytes) { currentHost.output.append(bytes.data, bytes.length); }

void writeReport(TextView bytes) {
    currentHost.output.append(bytes.data, bytes.length);
    currentHost.report.append(bytes.data, bytes.length);
}

TextView environmentEntry(std::size_t index) {
    if (index >= currentHost.environment.size()) return TextView();
    const std::string& entry = currentHost.environment[index];
    return TextView(entry.data(), entry.size());
}

TextView defaultInterpreterPath() { return "/bin/sh"; }

LaunchResult startInterpreter(TextView path, const DriverCommand& command, const LaunchReport&) {
    currentHost.launchedPaths.emplace_back(path.data, path.length);
    std::string plain(command.length(), '\0');
    copyPlainText(command, plain.data(), plain.size());
    currentHost.launchedCommands.push_back(plain);
    currentHost.launchedParts.push_back(command);
    return currentHost.launchResult;
}

LaunchSite launchSite(const void* returnAddress) {
    currentHost.launchReturnAddresses.push_back(returnAddress);
    // Keeps the low 32 bits as two halves: 0x1234ABCD becomes 0x1234 and 0xABCD.
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    return LaunchSite{static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(address)};
}

void endProcess(int status) {
    currentHost.exitStatus = status;
    // The jump makes setjmp return 1, so runXferhub isn't started again. The status must be stored
    // before it.
    std::longjmp(processEnd, 1);
}

}  // namespace platform
