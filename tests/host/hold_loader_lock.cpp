// Loaded on a thread of its own by the faulty SANE backend (see there): its
// constructor runs with the dynamic loader's lock taken and never returns, as a
// backend's reader thread cancelled inside the loader leaves that lock. It says
// it holds the lock by writing a byte to the descriptor PW_HOLD_LOADER_FD names.
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void hold_the_loader() {
    if (const char* fd = std::getenv("PW_HOLD_LOADER_FD")) {
        const char byte = 1;
        if (write(std::atoi(fd), &byte, 1) != 1) _exit(3);
    }
    for (;;) pause();
}

}  // namespace
