// Does not compile, on purpose: a call that drops a failure unread. The
// test dropped_failure_fails_the_build builds it, with the flags that
// every target has, and wants the compiler's error for it.
#include "failure/failure.h"

namespace kelva {

failure step() { return failure::because("a step that failed"); }

void dropper() { step(); }

}  // namespace kelva
