// The POSIX host's driver folder: where an installed xferhub's drivers are, and the PATH the
// interpreter gets with that folder at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/driver_folder.h"

namespace {

using platform::posix::environmentWithFolderOnPath;
using platform::posix::installedDriverFolder;

TEST(DriverFolder, IsBesideTheBinFolderOfTheExecutable) {
    struct {
        const char* executable;
        const char* folder;  // nullptr: not an installed place
    } const cases[] = {
        {"/usr/bin/xferhub", "/usr/libexec/xferhub"},
        {"/usr/local/bin/xferhub", "/usr/local/libexec/xferhub"},
        {"/opt/x y/bin/xferhub", "/opt/x y/libexec/xferhub"},
        {"/bin/xferhub", "/libexec/xferhub"},
        {"/home/u/bin/my-copy", "/home/u/libexec/xferhub"},
        {"/home/u/xferhub/build/xferhub", nullptr},
        {"/usr/sbin/xferhub", nullptr},
        {"/usr/bin/sub/xferhub", nullptr},
        {"/usr/xbin/xferhub", nullptr},
        {"xferhub", nullptr},
        {"/xferhub", nullptr},
    };
    for (const auto& c : cases) {
        char folder[64] = "untouched";
        const bool found = installedDriverFolder(c.executable, folder, sizeof folder);
        EXPECT_EQ(found, c.folder != nullptr) << c.executable;
        EXPECT_STREQ(folder, c.folder != nullptr ? c.folder : "untouched") << c.executable;
    }
}

TEST(DriverFolder, ThatDoesNotFitIsNotWritten) {
    char folder[20] = "untouched";  // "/usr/libexec/xferhub" and its NUL need 21
    EXPECT_FALSE(installedDriverFolder("/usr/bin/xferhub", folder, sizeof folder));
    EXPECT_STREQ(folder, "untouched");
    char exact[21];
    EXPECT_TRUE(installedDriverFolder("/usr/bin/xferhub", exact, sizeof exact));
    EXPECT_STREQ(exact, "/usr/libexec/xferhub");
}

// The entries of a null-ended array.
std::vector<std::string> entries(char* const* environment) {
    std::vector<std::string> result;
    for (; *environment != nullptr; ++environment) result.emplace_back(*environment);
    return result;
}

TEST(DriverFolder, GoesAtTheEndOfPathAndNothingElseChanges) {
    struct {
        std::vector<std::string> given;
        std::vector<std::string> handedOn;
    } const cases[] = {
        {{"HOME=/root", "PATH=/usr/bin:/bin", "TERM=dumb"}, {"HOME=/root", "PATH=/usr/bin:/bin:/D", "TERM=dumb"}},
        {{"PATH=/mine"}, {"PATH=/mine:/D"}},
        // An empty PATH and one ending in ":" search the current folder: they still do.
        {{"PATH="}, {"PATH=:/D"}},
        {{"PATH=/a:", "X=1"}, {"PATH=/a::/D", "X=1"}},
        // Only the first PATH entry counts, as getenv finds it; a lookalike is not PATH.
        {{"PATHX=/p", "PATH=/one", "PATH=/two"}, {"PATHX=/p", "PATH=/one:/D", "PATH=/two"}},
        {{"path=/p", "COMSPEC=/bin/sh"}, {"path=/p", "COMSPEC=/bin/sh", "PATH=/bin:/usr/bin:/D"}},
        {{}, {"PATH=/bin:/usr/bin:/D"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts = c.given;
        std::vector<char*> given;
        for (std::string& text : texts) given.push_back(text.data());
        given.push_back(nullptr);
        char** const handedOn = environmentWithFolderOnPath(given.data(), "/D", "/bin:/usr/bin");
        ASSERT_NE(handedOn, nullptr);
        EXPECT_EQ(entries(handedOn), c.handedOn) << ::testing::PrintToString(c.given);
        // The entries that did not change are the caller's own.
        for (std::size_t i = 0; i < c.given.size(); ++i) {
            if (c.given[i] == c.handedOn[i]) {
                EXPECT_EQ(handedOn[i], given[i]);
            }
        }
        std::free(handedOn);
    }
}

}  // namespace
