// The one executor of the service's detached tasks (mails, prints, background runs).
#pragma once

#include <functional>

namespace ov::rest {

// Runs the task apart from the caller; a failure it raises is logged, never lost in a thread.
void Detach(std::function<void()> task);
// Returns when every task detached so far has ended (tests, an orderly stop).
void WaitDetached();

}  // namespace ov::rest
