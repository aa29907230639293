/*
 * Checks by tables how a file's extension is taken from its path and how a file name is placed
 * beside the program, for Windows and Unix paths alike.
 */
#include "app/paths.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace egsa {
namespace {

TEST(PathExtension, Table) {
    // The extension starts at the last dot after the last folder separator and keeps its dot and
    // its case. The text with a zero byte is given its length of 8, and what follows that byte is
    // ignored.
    const struct {
        std::string path, expected;
    } cases[] = {
        {"C:\\a.b\\file", ""},
        {"x.tar.kmz", ".kmz"},
        {"plan.", "."},
        {".kml", ".kml"},
        {"C:plan.kml", ".kml"},
        {"C:\\old.maps\\plan", ""},
        {"C:\\work\\PLAN.KML", ".KML"},
        {"/home/u/a.b/plan", ""},
        {"dir/plan.kmz", ".kmz"},
        {"", ""},
        {std::string("a.kml\0.x", 8), ".kml"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathExtension(c.path), c.expected) << c.path;
}

TEST(JoinExeDir, Table) {
    // A name that already starts with the separator does not get a second one, and a program path
    // without a folder leaves the name bare.
    const struct {
        std::string exe, name;
        char separator;
        std::string expected;
    } cases[] = {
        {"C:\\tools\\conv\\conv.exe", "varnoskel.ret", '\\',
         "C:\\tools\\conv\\varnoskel.ret"},
        {"C:\\conv.exe", "varnoskel.ret", '\\', "C:\\varnoskel.ret"},
        {"D:/maps/conv.exe", "x", '\\', "D:/maps\\x"},
        {"conv.exe", "x", '\\', "x"},
        {"C:\\tools\\conv.exe", "\\x", '\\', "C:\\tools\\x"},
        {"/opt/egsa/egsa87kml", "varnoskel.ret", '/',
         "/opt/egsa/varnoskel.ret"},
        {"/egsa87kml", "varnoskel.ret", '/', "/varnoskel.ret"},
        {"/a:b/egsa87kml", "x", '/', "/a:b/x"},
        {"", "x", '/', "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JoinExeDir(c.exe, c.name, c.separator), c.expected) << c.exe;
}

} // namespace
} // namespace egsa
