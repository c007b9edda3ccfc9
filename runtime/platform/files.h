// The file system under the file! actions read, write, delete, query and
// rename, the natives size? and checksum of a file!, and the routines exists?,
// create-dir and write-stdout. A file! is its UTF-8 path as it stands; every
// operation opens and closes its own descriptor.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace nuv::files {

// Puts the file! actions into file!'s dispatch row; runs after the datatypes
// are registered.
void init();

// The path text of a file! from its index, as UTF-8; a NUL in it raises access
// cannot-open. The actions and routines that only ask about a path (exists?,
// size?, query, delete, rename) answer none or false for such a path instead.
std::string path_of(const Cell* file);

// The whole content of the file as bytes: access cannot-open when it cannot be
// read, internal no-memory when it is too large for a series.
std::string read_bytes(const Cell* file);

// The bytes a value writes: a string! its UTF-8 from its index, a binary! its bytes, anything
// else its mold. `part` cuts a string to that many characters (0: nothing) and a binary to
// that many bytes (0: all); -1 takes everything.
std::string value_bytes(Cell* value, int64_t part);

// The lines of text bytes as a new block! of string! on the argument stack: split at LF, one
// CR before the LF dropped, no empty last line after a final LF.
Cell* split_lines(const std::string& bytes);

// Text bytes as a string! in `out` (nullptr: a new argument-stack cell), CR LF
// and lone CR made LF.
Cell* text_to_string(std::string text, Cell* out);

// size? of a file!: none for a directory path or a file that cannot be opened
// for reading, else its size as an integer!, or a float! above the integer
// range; it never waits (a FIFO answers at once).
void size_of(Cell* file, Cell* out);

// exists?: true when the path names anything. create-dir: one directory, access
// no-create when it cannot be made.
bool exists(const Cell* file);
void create_dir(const Cell* file);

// Writes all the bytes to the descriptor, retrying short writes; false on a
// failure.
bool write_all(int fd, const uint8_t* bytes, size_t size);

// Whether a symbolic link may be followed where it lies: not when it lies in a sticky folder that
// anyone may write to (/tmp) and belongs to neither the folder's owner nor the caller, so that
// another user's link there cannot steer a write to a file of the caller's. The kernel holds
// opens to the same rule.
bool may_follow_link(mode_t folder_mode, uid_t folder_owner, uid_t link_owner, uid_t caller);

// Creates a hidden file of a name no one uses beside `path`, for write to fill and rename over
// the path; its name lands in `name`. Over an existing file (`old`, its stat) it is made
// readable and writable by the caller alone, whatever the umask, as it takes that file's owner
// and mode only after; else it has the mode `fresh` under the umask, as a new file gets. -1
// when the folder takes no new file.
int open_spare_beside(const std::string& path, const struct stat* old, std::string& name,
                      mode_t fresh = 0666);

// Opens the path for writing (`flags` as open's; `mode` for a file it creates) as the kernel
// would, but refusing, as write does, a link that ends the path where may_follow_link says no,
// whether or not the kernel guards such links: -1 with errno EACCES then, else open's answer.
int open_to_write(const std::string& path, int flags, mode_t mode);

// Writes the value's bytes over the whole file as write does, leaving it readable and writable
// by its owner alone (a new file is never more open meanwhile, an existing one of another mode
// becomes so). Only a regular file or a name that holds nothing yet is written: anything else
// (a pipe, a device) raises access cannot-open on the target without being opened.
void write_alone(Cell* target, Cell* data);

// Whether the file! names a regular file, a link to one included; it never opens it.
bool is_regular(const Cell* file);

// Whether the path names a folder itself (no link) of the caller's own that no one else may
// enter, read or write.
bool is_private_folder(std::string path);

// Makes the folder, mode 0700, when missing, and answers whether both it and the folder above
// it are private as is_private_folder says: a folder anyone else could have made or could
// change is never used.
bool make_private_folder(const Cell* folder);

}  // namespace nuv::files
