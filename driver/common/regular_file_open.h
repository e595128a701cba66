// Opening a file that a user or another program may have put in the place of one of the driver's
// own (its calibration store, its configuration file): a FIFO there would hold the open for ever,
// a link to a device would feed the reader without end, a huge file would take all the memory.
#pragma once

#include <cstdint>
#include <cstdio>

// `path` opened for reading without waiting, and kept only when the opened file itself is a
// regular file (a link to one counts) of at most `max_bytes`: its descriptor, blocking again, with
// its size in *size when `size` is given. -1 otherwise, with errno: ENOENT when nothing stands there,
// EISDIR for a folder, EINVAL for anything else that is no regular file (FIFO, device, socket),
// EFBIG for a larger file, or the open's own reason.
int open_regular_file(const char* path, uint64_t max_bytes, uint64_t* size = nullptr);

// The same file as a C stream for reading ("rb"); null otherwise, with errno as above.
FILE* fopen_regular_file(const char* path, uint64_t max_bytes, uint64_t* size = nullptr);
