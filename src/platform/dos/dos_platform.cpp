// The DOS host, the part used before the launch: start-up, the command tail, the console, the
// environment and the preparation of the launch. Whatever runs once memory has been handed to
// the interpreter lives in resident/, which stays in memory while this part is given away.
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_program.h"
#include "platform/platform.h"

using namespace platform::dos;

namespace {

constexpr std::size_t TailCapacity = sizeof(ProgramSegmentPrefix::tail);
char tailCopy[TailCapacity];

// Read once at start-up; entries beyond the copy are not seen.
constexpr std::uint16_t EnvironmentCapacity = 4096;
char environmentBytes[EnvironmentCapacity];
std::uint16_t environmentLength;

void copyEnvironment() {
    const std::uint16_t segment = programSegmentPrefix.environmentSegment;
    if (segment == 0) return;
    // The block's size in paragraphs stands at offset 3 of the memory control block in front of it.
    std::uint16_t paragraphs = 0;
    readFarBytes(static_cast<std::uint16_t>(segment - 1), 3, &paragraphs, sizeof paragraphs);
    constexpr std::uint16_t CapacityParagraphs = EnvironmentCapacity / 16;
    environmentLength =
        static_cast<std::uint16_t>((paragraphs < CapacityParagraphs ? paragraphs : CapacityParagraphs) * 16);
    readFarBytes(segment, 0, environmentBytes, environmentLength);
}

// EXEC wants the path as ASCIIZ. A COMSPEC value is used where it stands in the environment
// block, where a NUL ends it; the default path is a literal in the resident part.
bool locatePath(TextView path, FarText& where) {
    const char* const copyEnd = environmentBytes + environmentLength;
    if (path.data >= environmentBytes && path.data + path.length < copyEnd) {
        if (path.data[path.length] != '\0') return false;
        where =
            FarText{programSegmentPrefix.environmentSegment, static_cast<std::uint16_t>(path.data - environmentBytes)};
        return true;
    }
    if (path.data != defaultInterpreter) return false;
    where = FarText{programSegment, nearOffset(path.data)};
    return true;
}

bool isConsole(std::uint16_t handle, std::uint16_t deviceBit) {
    DosRegisters registers;
    registers.ax = 0x4400;  // IOCTL: get device information
    registers.bx = handle;
    dosCall(&registers);
    constexpr std::uint16_t IsDevice = 0x80;
    return !registers.carry() && (registers.dx & IsDevice) != 0 && (registers.dx & deviceBit) != 0;
}

}  // namespace

namespace platform::dos {

void startUp() {
    DosRegisters registers;
    registers.ax = 0x3300;  // get the Ctrl-Break setting
    dosCall(&registers);
    breakStateAtStart = static_cast<std::uint8_t>(registers.dx);
    copyEnvironment();
}

bool prepareExec(TextView path, const DriverCommand& command, ExecRequest& request) {
    if (!locatePath(path, request.path)) return false;
    char* to = request.tailText;
    *to++ = '/';
    *to++ = 'C';
    *to++ = ' ';
    char* const end = to + MaxDriverCommandLength;
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const CommandPart& part = command.parts[p];
        for (std::size_t i = 0; i < part.text.length; ++i) {
            const char c = part.text[i];
            // COMMAND.COM cannot quote: a value holding one of these would redirect or pipe.
            if (part.origin != PartOrigin::Literal && (c == '<' || c == '>' || c == '|')) return false;
            if (to == end) return false;
            *to++ = c;
        }
    }
    request.tailCount = static_cast<std::uint8_t>(to - request.tailText);
    *to = '\r';
    request.parameters =
        ExecParameters{0, nearOffset(&request.tailCount), programSegment, nearOffset(programSegmentPrefix.firstFcb),
            programSegment, nearOffset(programSegmentPrefix.secondFcb), programSegment};
    return true;
}

}  // namespace platform::dos

namespace platform {

SystemCommandTail systemCommandTail() {
    // The length byte at 0x80 is not consulted: the text ends at the first CR or NUL.
    std::size_t length = 0;
    while (length < TailCapacity) {
        const char c = programSegmentPrefix.tail[length];
        if (c == '\r' || c == '\0') break;
        tailCopy[length++] = c;
    }
    return SystemCommandTail{MutableText{tailCopy, length}, true, ' '};
}

LaunchResult startInterpreter(TextView path, const DriverCommand& command, const LaunchReport& report) {
    if (!dos::prepareExec(path, command, dos::preparedLaunch.exec)) return LaunchResult{LaunchOutcome::Refused, 0};
    dos::preparedLaunch.report = report;
    runOnLaunchStack(dos::launchPrepared);
}

TextView defaultInterpreterPath() { return TextView(dos::defaultInterpreter, sizeof dos::defaultInterpreter - 1); }

LaunchSite launchSite(const void* returnAddress) { return LaunchSite{programSegment, nearOffset(returnAddress)}; }

ConsoleInfo queryConsole() {
    constexpr std::uint16_t IsConsoleInput = 0x01;
    constexpr std::uint16_t IsConsoleOutput = 0x02;
    ConsoleInfo info;
    info.inputIsConsole = isConsole(0, IsConsoleInput);
    info.outputIsConsole = isConsole(1, IsConsoleOutput);
    // The DOS console moves the cursor to the next row as soon as the 80th column is written.
    info.wrapColumns = info.outputIsConsole ? 80 : 0;
    return info;
}

void writeOutput(TextView bytes) {
    DosRegisters registers;
    registers.ax = 0x4000;  // write to handle
    registers.bx = 1;
    registers.cx = static_cast<std::uint16_t>(bytes.length);
    registers.dx = nearOffset(bytes.data);
    dosCall(&registers);
}

TextView environmentEntry(std::size_t index) {
    std::size_t start = 0;
    for (std::size_t entry = 0; start < environmentLength; ++entry) {
        std::size_t end = start;
        while (end < environmentLength && environmentBytes[end] != '\0') ++end;
        // An empty entry ends the environment; so does an entry the copy cut short.
        if (end == start || end == environmentLength) break;
        if (entry == index) return TextView(environmentBytes + start, end - start);
        start = end + 1;
    }
    return TextView();
}

}  // namespace platform
