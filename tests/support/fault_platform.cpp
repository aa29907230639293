#include "support/fault_platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>

// The system's own calls, which the linker gives these names when it wraps
// open, write, close and rename.
extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_open64(const char *path, int flags, ...);
ssize_t __real_write(int fd, const void *data, std::size_t count);
int __real_close(int fd);
int __real_rename(const char *source, const char *target);
}

namespace egsa::fault {
namespace {

// The one armed fault. The wrapped calls are free functions reached from
// the platform code, so the fault they consult lives here, for the process.
struct Armed {
    std::mutex lock;
    bool active = false;
    std::string prefix;
    Kind kind = Kind::None;
    int nth = 0;
    bool fired = false;
    Calls calls;
    // Files opened for writing on matching paths: whether writes to each
    // now fail, as on a full disk.
    std::map<int, bool> full;
};

Armed &State() {
    // Never destroyed: files may still close after the statics are gone.
    static Armed *armed = new Armed;
    return *armed;
}

bool Matches(const Armed &armed, const char *path) {
    return armed.active && path != nullptr &&
           std::string(path).compare(0, armed.prefix.size(), armed.prefix) == 0;
}

// True when the call just counted is the one the fault takes.
bool Strikes(Armed &armed, Kind kind, int count) {
    if (armed.kind != kind || count != armed.nth)
        return false;
    armed.fired = true;
    return true;
}

bool Creates(int flags) { return (flags & O_CREAT) != 0; }

bool ForWriting(int flags) { return (flags & (O_WRONLY | O_RDWR)) != 0; }

using OpenCall = int (*)(const char *path, int flags, ...);

int Open(OpenCall realOpen, const char *path, int flags, mode_t mode) {
    Armed &armed = State();
    std::lock_guard<std::mutex> hold(armed.lock);
    if (!Matches(armed, path))
        return realOpen(path, flags, mode);
    if (Creates(flags) &&
        Strikes(armed, Kind::FailCreate, ++armed.calls.creates)) {
        errno = EACCES;
        return -1;
    }
    int fd = realOpen(path, flags, mode);
    if (fd >= 0 && ForWriting(flags))
        armed.full[fd] = false;
    return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
    // The mode follows only when the call may create a file.
    if (Creates(flags) || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(arguments, unsigned int));
    return 0;
}

} // namespace

int CallsOfKind(const Calls &calls, Kind kind) {
    switch (kind) {
    case Kind::FailCreate:
        return calls.creates;
    case Kind::ShortWrite:
        return calls.writes;
    case Kind::FailClose:
        return calls.closes;
    case Kind::FailRename:
        return calls.renames;
    case Kind::None:
    case Kind::PartialWrites:
        break;
    }
    return 0;
}

ArmedFault::ArmedFault(std::string pathPrefix, Kind kind, int nth) {
    Armed &armed = State();
    std::lock_guard<std::mutex> hold(armed.lock);
    armed.active = true;
    armed.prefix = std::move(pathPrefix);
    armed.kind = kind;
    armed.nth = nth;
    armed.fired = false;
    armed.calls = Calls();
    armed.full.clear();
}

ArmedFault::~ArmedFault() {
    Armed &armed = State();
    std::lock_guard<std::mutex> hold(armed.lock);
    armed.active = false;
    armed.full.clear();
}

bool ArmedFault::Fired() const {
    Armed &armed = State();
    std::lock_guard<std::mutex> hold(armed.lock);
    return armed.fired;
}

Calls ArmedFault::Counted() const {
    Armed &armed = State();
    std::lock_guard<std::mutex> hold(armed.lock);
    return armed.calls;
}

} // namespace egsa::fault

using egsa::fault::Armed;
using egsa::fault::Kind;

extern "C" {

int __wrap_open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = egsa::fault::ModeOf(flags, arguments);
    va_end(arguments);
    return egsa::fault::Open(__real_open, path, flags, mode);
}

int __wrap_open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = egsa::fault::ModeOf(flags, arguments);
    va_end(arguments);
    return egsa::fault::Open(__real_open64, path, flags, mode);
}

ssize_t __wrap_write(int fd, const void *data, std::size_t count) {
    Armed &armed = egsa::fault::State();
    std::lock_guard<std::mutex> hold(armed.lock);
    auto file = armed.full.find(fd);
    if (!armed.active || file == armed.full.end())
        return __real_write(fd, data, count);
    const int call = ++armed.calls.writes;
    if (file->second) {
        errno = ENOSPC;
        return -1;
    }
    if (egsa::fault::Strikes(armed, Kind::ShortWrite, call)) {
        // The disk fills up within this write.
        file->second = true;
        if (count / 2 == 0) {
            errno = ENOSPC;
            return -1;
        }
        return __real_write(fd, data, count / 2);
    }
    if (armed.kind == Kind::PartialWrites && count > 1) {
        armed.fired = true;
        return __real_write(fd, data, count / 2);
    }
    return __real_write(fd, data, count);
}

int __wrap_close(int fd) {
    Armed &armed = egsa::fault::State();
    std::lock_guard<std::mutex> hold(armed.lock);
    auto file = armed.full.find(fd);
    if (!armed.active || file == armed.full.end())
        return __real_close(fd);
    armed.full.erase(file);
    int result = __real_close(fd);
    if (egsa::fault::Strikes(armed, Kind::FailClose, ++armed.calls.closes)) {
        // As a device that reports a lost write only when the file closes:
        // the descriptor is gone all the same.
        errno = EIO;
        return -1;
    }
    return result;
}

int __wrap_rename(const char *source, const char *target) {
    Armed &armed = egsa::fault::State();
    std::lock_guard<std::mutex> hold(armed.lock);
    if (!egsa::fault::Matches(armed, source) &&
        !egsa::fault::Matches(armed, target))
        return __real_rename(source, target);
    if (egsa::fault::Strikes(armed, Kind::FailRename, ++armed.calls.renames)) {
        errno = EACCES;
        return -1;
    }
    return __real_rename(source, target);
}

} // extern "C"
