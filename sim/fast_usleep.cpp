// Linked into test and benchmark programs that are themselves the libusb client: umockdev's
// preload sleeps usleep(0) after every emulated ioctl, which costs a timer-slack period each time.
// Exported from the executable, this definition takes the preload's calls and returns at once.
// Not a yield either: on a loaded machine each yield hands the core to every other runnable task
// first, and a test of a few thousand exchanges then takes minutes instead of a second.
#include <ctime>
#include <unistd.h>

extern "C" int usleep(useconds_t usec)
{
    if (usec == 0) return 0;
    timespec ts{static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
    return nanosleep(&ts, nullptr);
}
