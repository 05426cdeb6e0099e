// The seam's interfaces, their destructors defined once here.
#include "protocols/engine.h"

namespace drivers::protocols {

FileSource::~FileSource() = default;
FileSink::~FileSink() = default;
Engine::~Engine() = default;
Step Engine::lineReady(TimePoint now) { return tick(now); }

}  // namespace drivers::protocols
