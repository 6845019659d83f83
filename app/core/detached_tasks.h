#pragma once

namespace ostrel {

namespace Async {

// How many tasks handed to runDetached have not finished yet: a test waits for 0 before it ends, so no
// work is cut off halfway.
int detachedInFlight();

} // namespace Async

} // namespace ostrel
