#include "app/zip.h"

namespace egsa {

bool FileZip::CreateArchive(const std::string&) { return false; }
void FileZip::AddEntry(const std::string&, const std::string&,
                       const platform::LocalTime&, bool) {}
bool FileZip::FinishArchive() { return false; }
bool FileZip::WriteBytes(const std::string&) { return false; }

bool FileUnZip::OpenArchive(const std::string&) {
    entries_.clear();
    current_ = 0;
    error_ = true;
    return false;
}

std::string FileUnZip::ReadEntry() { return std::string(); }

} // namespace egsa
