// Faults in the file calls beneath the platform layer, for tests. A test
// arms one fault on the files under a path and runs a write path; the system
// call it names then fails as a full disk, a failing device or a protected
// folder would make it fail, and every other call goes to the system.
//
// The library is linked with the linker wrapping open, write, close and
// rename (egsa_fault_platform in tests/app/CMakeLists.txt), so the real
// platform code runs unchanged above the faults. Without an armed fault each
// call passes straight through.
#pragma once

#include <string>

namespace egsa::fault {

enum class Kind {
    None,          // no fault; the calls are only counted
    FailCreate,    // creating the file fails (EACCES); nothing is created
    ShortWrite,    // the write takes half of its bytes, then the disk is full
                   // (ENOSPC) for every later write to that file
    FailClose,     // the file is closed, but the close reports EIO
    FailRename,    // the rename fails (EACCES); both names stay as they were
    PartialWrites, // every write takes at most half of its bytes, without
                   // error, as a pipe or a signal may cut it short
};

// The calls on matching files since the fault was armed. Writes and closes
// count only files opened for writing; each write call counts, also a
// repeat for the rest of a short one.
struct Calls {
    int creates = 0;
    int writes = 0;
    int closes = 0;
    int renames = 0;
};

// The number of the call that a fault of kind takes: of calls, the one
// that counts that kind (creates for FailCreate, ...); 0 for None and
// PartialWrites.
int CallsOfKind(const Calls &calls, Kind kind);

// One fault, armed while the object lives. It applies to the files whose
// path starts with pathPrefix (a target and its temporary names beside it),
// and to the nth matching call of its kind (1 for the first). Only one fault
// is armed at a time.
class ArmedFault {
  public:
    ArmedFault(std::string pathPrefix, Kind kind, int nth = 1);
    ArmedFault(const ArmedFault &) = delete;
    ArmedFault &operator=(const ArmedFault &) = delete;
    ~ArmedFault();

    // True once the fault has struck (for PartialWrites: once a write was
    // cut short).
    bool Fired() const;
    Calls Counted() const;
};

} // namespace egsa::fault
