// What this program accepts at a path it writes (--log, --metrics): the
// checks of what it finds there, plain functions of its fstat or lstat, so
// that a file planted by another user is never written through.
#pragma once

#include <sys/types.h>

// What a file of type `mode` is where it is not a regular file ("a FIFO,
// not a regular file"); nullptr for a regular file.
const char* notRegularFile(mode_t mode);

// Whether a log found with `mode`, `owner` and `links` may be appended to by
// `user` (the effective user): a regular file, of that user, with no other
// name. A file of another user, or a hard link to one, would let that user
// choose what this one overwrites or reads back as its own screen. False with
// the reason in `error` (128 bytes).
bool logFileAllowed(mode_t mode, uid_t owner, nlink_t links, uid_t user, char error[128]);
