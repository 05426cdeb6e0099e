/* Round trips a second of a line: one byte each way, each sent once the other came. The
 * stop-and-wait protocols can do no better on the same kind of line: one block, one answer.
 *   round-trips pong [PATH]              answers every byte with itself, on PATH (a pty, set
 *                                        raw) or on standard input and output (a socket),
 *                                        until a 'q'
 *   round-trips ping PATH|tcp:PORT COUNT sends COUNT bytes, each after the answer to the one
 *                                        before (to 127.0.0.1:PORT with TCP_NODELAY, as the
 *                                        drivers' tcp: lines), then 'q'; prints the round trips
 *                                        a second
 * Built by bench/engine-throughput.sh with the machine's cc. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int open_line(const char* name) {
    if (strncmp(name, "tcp:", 4) == 0) {
        struct sockaddr_in address = {0};
        address.sin_family = AF_INET;
        address.sin_port = htons((unsigned short)atoi(name + 4));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int fd = socket(AF_INET, SOCK_STREAM, 0), on = 1;
        if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return -1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    int fd = open(name, O_RDWR | O_NOCTTY);
    struct termios mode;
    if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
    }
    return fd;
}

int main(int argc, char** argv) {
    char bytes[256];
    if (argc >= 2 && strcmp(argv[1], "pong") == 0) {
        int in = 0, out = 1;
        if (argc > 2 && (in = out = open_line(argv[2])) < 0) return 1;
        for (;;) {
            ssize_t got = read(in, bytes, sizeof bytes);
            if (got <= 0) return 0;
            if (write(out, bytes, (size_t)got) != got) return 1;
            if (bytes[got - 1] == 'q') return 0;
        }
    }
    if (argc != 4 || strcmp(argv[1], "ping") != 0) {
        fputs("usage: round-trips pong [PATH] | ping PATH|tcp:PORT COUNT\n", stderr);
        return 2;
    }
    int line = open_line(argv[2]);
    long count = atol(argv[3]);
    if (line < 0 || count <= 0) return 1;
    struct timespec started, ended;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (long i = 0; i < count; ++i)
        if (write(line, "p", 1) != 1 || read(line, bytes, 1) != 1) return 1;
    clock_gettime(CLOCK_MONOTONIC, &ended);
    if (write(line, "q", 1) != 1) return 1;
    double seconds = (double)(ended.tv_sec - started.tv_sec) + (double)(ended.tv_nsec - started.tv_nsec) / 1e9;
    printf("%.0f\n", (double)count / seconds);
    return 0;
}
