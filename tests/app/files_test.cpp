/*
 * Tests reading and writing whole files against a real temporary folder. Writes must be all or
 * nothing: the target holds either its old content or the complete new one. Listing the folder
 * afterwards shows whether a temporary file was left behind.
 */
#include "app/files.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace egsa {
namespace {

TEST(Files, ReadWholeFileKeepsEveryByte) {
    TempDir dir;
    std::string bytes = "\xEF\xBB\xBF<kml>\r\n\0x"; // BOM, CRLF, zero byte
    // The length of 5 counts the zero byte and the four letters, so the zero stays in the text.
    bytes += std::string("\0tail", 5);
    dir.Write("doc.kml", bytes);
    EXPECT_EQ(ReadWholeFile(dir.Path("doc.kml")), bytes);
}

// A missing file and a folder read as nothing: empty text for
// ReadWholeFile, no text at all for ReadFileIfPresent.
TEST(Files, MissingFilesAndFoldersReadAsNothing) {
    TempDir dir;
    dir.Write("empty.kml", "");
    dir.Write("one.kml", "x");
    std::filesystem::create_directory(dir.Path("folder.kml"));
    const struct {
        const char *name;
        std::string whole;
        // The optional tells an empty file, which holds an empty string, from a missing one, which
        // holds nothing; ReadWholeFile returns the same empty text for both.
        std::optional<std::string> ifPresent;
    } cases[] = {
        {"missing.kml", "", std::nullopt},
        {"folder.kml", "", std::nullopt},
        {"empty.kml", "", std::string()},
        {"one.kml", "x", std::string("x")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReadWholeFile(dir.Path(c.name)), c.whole) << c.name;
        EXPECT_EQ(ReadFileIfPresent(dir.Path(c.name)), c.ifPresent) << c.name;
    }
}

TEST(Files, WriteWholeFileReplacesAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir.Path("varnoskel.ret");
    // The old content is longer than the new, so writing over it without cutting it off would
    // leave a visible tail.
    dir.Write("varnoskel.ret", "a much longer old content\n");
    EXPECT_TRUE(WriteWholeFile(path, "0\n"));
    EXPECT_EQ(dir.Read("varnoskel.ret"), "0\n");
    EXPECT_TRUE(WriteWholeFile(path, ""));
    EXPECT_EQ(dir.Read("varnoskel.ret"), "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"varnoskel.ret"});
}

TEST(Files, FailedWriteLeavesTheTargetAlone) {
    TempDir dir;
    // A folder under the target's name cannot be replaced by a file, so the write has to fail.
    std::filesystem::create_directory(dir.Path("target"));
    EXPECT_FALSE(WriteWholeFile(dir.Path("target"), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("target")));
    EXPECT_FALSE(WriteWholeFile(dir.Path("no-such-folder") + "/x", "x"));
    // Neither failed write may leave a temporary file, nor may the second create the folder it
    // lacked.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"target"});
}

TEST(Files, TemporaryNamesNeverClobber) {
    TempDir dir;
    // A file of this name already exists, so the write must manage without overwriting or removing
    // it.
    dir.Write("out.~0.tmp", "someone else's file");
    EXPECT_TRUE(WriteWholeFile(dir.Path("out"), "new"));
    EXPECT_EQ(dir.Read("out"), "new");
    EXPECT_EQ(dir.Read("out.~0.tmp"), "someone else's file");
}

TEST(Files, UncommittedOutputIsDiscarded) {
    TempDir dir;
    dir.Write("archive.kmz", "old");
    {
        // The inner scope matters: the object is destroyed without a commit, and that must discard
        // the four bytes before the checks below run.
        SafeOutputFile file;
        ASSERT_TRUE(file.Create(dir.Path("archive.kmz")));
        ASSERT_TRUE(file.Write("half", 4));
    }
    EXPECT_EQ(dir.Read("archive.kmz"), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"archive.kmz"});
}

} // namespace
} // namespace egsa
