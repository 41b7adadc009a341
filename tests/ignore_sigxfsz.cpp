// Linked into every test program: a write past the file-size limit must fail like a full disk, as it does
// in the application, instead of ending the process.
#include <csignal>

namespace {
[[maybe_unused]] const bool kIgnoreFileSizeSignal = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
}  // namespace
