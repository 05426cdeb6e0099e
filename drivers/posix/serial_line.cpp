#include "serial_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace drivers {

std::string devicePathForPort(unsigned port) {
    const std::string variable = "XFERHUB_PORT" + std::to_string(port);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && value[0] != '\0') return value;
    return "/dev/ttyS" + std::to_string(port - 1);
}

unsigned speedConstant(unsigned bitsPerSecond) {
    switch (bitsPerSecond) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 1152000: return B1152000;
        case 1500000: return B1500000;
        case 2000000: return B2000000;
        case 2500000: return B2500000;
        case 3000000: return B3000000;
        case 3500000: return B3500000;
        case 4000000: return B4000000;
        default: return B0;
    }
}

OpenedLine openSerialLine(const std::string& path, std::optional<unsigned> speed) {
    const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return OpenedLine{-1, "cannot open " + path + ": " + std::strerror(errno)};
    termios settings{};
    if (tcgetattr(descriptor, &settings) != 0) {
        close(descriptor);
        return OpenedLine{-1, path + " is not a serial line"};
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (speed) {
        cfsetispeed(&settings, speedConstant(*speed));
        cfsetospeed(&settings, speedConstant(*speed));
    }
    if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        const std::string error = "cannot set up " + path + ": " + std::strerror(errno);
        close(descriptor);
        return OpenedLine{-1, error};
    }
    return OpenedLine{descriptor, {}};
}

}  // namespace drivers
