// The seam's interfaces, their destructors defined once here, and what every engine does alike.
#include "protocols/engine.h"

namespace drivers::protocols {

FileSource::~FileSource() = default;
FileSink::~FileSink() = default;
Engine::~Engine() = default;
Step Engine::lineReady(TimePoint now) { return tick(now); }

std::size_t readFully(FileSource& source, std::uint64_t offset, char* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::size_t part = source.read(offset + got, into + got, count - got);
        if (part == 0) break;
        got += part;
    }
    return got;
}

}  // namespace drivers::protocols
